// The folder of a shared session's own: the files its link carries, in emscripten's memory alone,
// where the session's saves and then the viewer's go. Nothing of it reaches the browser's storage,
// so that opening a link changes nothing of the viewer's, and every opening of the link starts
// from the files the session started from; a picture leaves it only when the viewer copies it to
// their own folder. It answers what the page asks of the program's folder (storage.js).
import { MemoryFolder } from './storage.js';

export class LinkFolder extends MemoryFolder {
  // Makes the folder, the program's current one, holding the link's files: [{ name, bytes }],
  // whose names have passed an upload's checks.
  load(files) {
    this.make();
    for (const { name, bytes } of files) this.put(name, bytes);
  }

  async write(name, bytes) {
    this.putNamed(name, bytes);
    this.changed();
  }

  async remove(names) {
    this.unlink(names);
    this.changed();
  }

  // A save is done once it is in memory.
  async sync() {
    this.changed();
    return 0;
  }
}
