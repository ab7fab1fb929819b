// The folder of a shared session's own: the files its link carries, in emscripten's memory alone,
// where the session's saves and then the viewer's go. Nothing of it reaches the browser's storage,
// so that opening a link changes nothing of the viewer's, and every opening of the link starts
// from the files the session started from; a picture leaves it only when the viewer copies it to
// their own folder. It answers what the page asks of the program's folder (storage.js).
export class LinkFolder {
  #path;
  #changed;
  #fs = null;

  // changed() is called whenever the folder has changed.
  constructor({ path, changed }) {
    this.#path = path;
    this.#changed = changed;
  }

  attach(fs) {
    this.#fs = fs;
  }

  get attached() {
    return this.#fs !== null;
  }

  // Makes the folder, the program's current one, holding the link's files: [{ name, bytes }],
  // whose names have passed an upload's checks.
  load(files) {
    const fs = this.#fs;
    fs.mkdir(this.#path);
    for (const { name, bytes } of files) fs.writeFile(this.#file(name), bytes);
    fs.chdir(this.#path);
  }

  names() {
    const fs = this.#fs;
    return fs.readdir(this.#path).filter((name) => name !== '.' && name !== '..' &&
                                                   fs.isFile(fs.stat(this.#file(name)).mode));
  }

  find(name) {
    const names = this.names();
    if (names.includes(name)) return name;
    const lower = name.toLowerCase();
    return names.find((candidate) => candidate.toLowerCase() === lower);
  }

  read(name) {
    const found = this.find(name);
    if (found === undefined) throw new Error(`no file ${name}`);
    return this.#fs.readFile(this.#file(found));
  }

  size(name) {
    return this.#fs.stat(this.#file(name)).size;
  }

  put(name, bytes) {
    this.#fs.writeFile(this.#file(name), bytes);
  }

  async write(name, bytes) {
    const clean = String(name).replace(/^.*[\\/]/, '');
    if (!clean || clean === '.' || clean === '..') throw new Error(`not a file name: ${name}`);
    this.put(clean, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
    this.#changed();
  }

  async remove(names) {
    for (const name of names) this.#fs.unlink(this.#file(name));
    this.#changed();
  }

  // A save is done once it is in memory.
  async sync() {
    this.#changed();
    return 0;
  }

  #file(name) {
    return `${this.#path}/${name}`;
  }
}
