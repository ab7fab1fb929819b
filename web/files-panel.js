// The files panel: the pictures of the folder, each with a download link, the full-screen sets
// gathered with their five files (and downloaded as one zip), the files the user adds by the file
// field or a drop, asked about before one replaces a file of the same name, and Delete, which can
// be undone for a few seconds. A shared drawing's panel offers to copy each picture out instead.
import { download, downloadLink } from './downloads.js';
import { isPicture, quotedName, refusal, shownName } from './names.js';
import { FILE_NAMES } from './protocol.js';
import { zipStored } from './zip.js';

// How long a Delete can be undone; until then the files stay in the folder, out of the list.
const UNDO_MS = 8000;

function button(text, action, label = null) {
  const element = document.createElement('button');
  element.type = 'button';
  element.textContent = text;
  if (label) element.setAttribute('aria-label', label);
  element.addEventListener('click', action);
  return element;
}

function sameBytes(a, b) {
  return a.length === b.length && a.every((byte, i) => byte === b[i]);
}

// The sets of the names: a palette file with its four plane files, found whatever their case.
function fullScreenSets(names) {
  const lower = new Map(names.map((name) => [name.toLowerCase(), name]));
  const sets = [];
  for (const name of names) {
    if (!name.toLowerCase().endsWith(FILE_NAMES.palette)) continue;
    const base = name.slice(0, -FILE_NAMES.palette.length);
    const planes = FILE_NAMES.planes.map((extension) => lower.get((base + extension).toLowerCase()));
    if (planes.some((plane) => plane === undefined)) continue;
    sets.push({ base, members: [name, ...planes] });
  }
  return sets;
}

export class FilesPanel {
  #list;
  #status;
  #folder;
  #ownership;
  #canvas = null;
  // The line that offers Undo after a Delete.
  #note;
  // The question asked before an added file replaces one of the same name.
  #question;
  // What a Delete took out of the list and not yet out of the folder: { names, bytes, timer,
  // what }.
  #pending = null;
  #uploads = Promise.resolve();
  // copy(names), where given: copies the files out of this folder into the viewer's own.
  #copy;

  constructor({ list, status, folder, ownership, copy = null }) {
    this.#copy = copy;
    this.#list = list;
    this.#status = status;
    this.#folder = folder;
    this.#ownership = ownership;
    this.#note = document.createElement('div');
    this.#note.className = 'files-note';
    this.#note.setAttribute('role', 'status');
    this.#question = document.createElement('div');
    this.#question.className = 'files-question';
    this.#question.setAttribute('role', 'group');
    this.#question.hidden = true;
    list.before(this.#note, this.#question);
  }

  // Files chosen in the field or dropped anywhere on the page join the folder; focus goes back
  // to the canvas.
  listen({ input, canvas }) {
    this.#canvas = canvas;
    input.addEventListener('change', async (event) => {
      await this.upload([...event.target.files]);
      event.target.value = '';
      canvas.focus();
    });
    document.addEventListener('dragover', (event) => {
      event.preventDefault();
      document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      document.body.classList.remove('dragging');
      if (event.dataTransfer && event.dataTransfer.files.length > 0) {
        this.upload([...event.dataTransfer.files]);
      }
    });
  }

  show() {
    const folder = this.#folder;
    if (!folder.attached || !this.#ownership.owner) return;
    const deleted = new Set(this.#pending ? this.#pending.names : []);
    const names = folder.names().filter((name) => isPicture(name) && !deleted.has(name))
      .sort((a, b) => a.localeCompare(b));
    const sets = fullScreenSets(names);
    const inSet = new Set(sets.flatMap((set) => set.members));
    const list = this.#list;
    list.replaceChildren();
    const fileRow = (name, member) => {
      const row = document.createElement('li');
      if (member) row.className = 'member';
      const size = document.createElement('span');
      size.className = 'size';
      size.textContent = `${folder.size(name)} bytes`;
      row.append(downloadLink(name, shownName(name), () => folder.read(name)), size);
      if (!member && this.#copy) {
        row.append(button('Copy to my pictures', () => this.#copy([name]),
                          `Copy ${shownName(name)} to my pictures`));
      }
      if (!member) {
        row.append(button('Delete', (event) => this.#deleted(event, [name], quotedName(name)),
                          `Delete ${shownName(name)}`));
      }
      return row;
    };
    for (const set of sets) {
      const row = document.createElement('li');
      const title = document.createElement('span');
      title.className = 'set';
      title.textContent = `${shownName(set.base)}: full-screen picture (5 files)`;
      const what = `the full-screen picture ${quotedName(set.base)} (5 files)`;
      row.append(title,
                 button('Download as .zip', () => {
                   const files = set.members.map((name) => ({ name, bytes: folder.read(name) }));
                   download(`${set.base}.zip`, zipStored(files), 'application/zip');
                 }),
                 ...(this.#copy ? [button('Copy to my pictures', () => this.#copy(set.members),
                                          `Copy ${shownName(set.base)} to my pictures`)] : []),
                 button('Delete', (event) => this.#deleted(event, set.members, what),
                        `Delete ${shownName(set.base)}`));
      row.dataset.set = set.base;
      list.append(row);
      for (const member of set.members) list.append(fileRow(member, true));
    }
    for (const name of names) if (!inSet.has(name)) list.append(fileRow(name, false));
    if (names.length === 0) {
      const row = document.createElement('li');
      row.textContent = 'No pictures yet: save one in the Special Menu, or add one here.';
      list.append(row);
    }
  }

  // A Delete takes the files out of the list at once and out of the folder when its Undo is no
  // longer offered. The keys go back to the program, or to Undo when the keyboard pressed Delete.
  #deleted(event, names, what) {
    this.#finishDelete();
    const folder = this.#folder;
    this.#pending = {
      names,
      bytes: names.map((name) => folder.read(name)),
      timer: setTimeout(() => this.#finishDelete(), UNDO_MS),
      what,
    };
    const undo = button('Undo', () => this.#undo());
    const said = document.createElement('span');
    said.textContent = `Deleted ${what}.`;
    this.#note.replaceChildren(said, undo);
    this.show();
    if (event.detail === 0) undo.focus(); else if (this.#canvas) this.#canvas.focus();
  }

  #undo() {
    const pending = this.#pending;
    if (!pending) return;
    clearTimeout(pending.timer);
    this.#pending = null;
    this.#note.textContent = `Kept ${pending.what}.`;
    this.show();
    if (this.#canvas) this.#canvas.focus();
  }

  // Removes what the last Delete took out of the list: a file that the program has saved anew
  // meanwhile is another picture, and stays.
  async #finishDelete() {
    const pending = this.#pending;
    if (!pending) return;
    clearTimeout(pending.timer);
    this.#pending = null;
    const hadFocus = this.#note.contains(document.activeElement);
    this.#note.replaceChildren();
    if (hadFocus && this.#canvas) this.#canvas.focus();
    if (!this.#ownership.owner) return;
    const folder = this.#folder;
    const present = folder.names();
    const gone = pending.names.filter((name, i) => present.includes(name) &&
                                                   sameBytes(folder.read(name), pending.bytes[i]));
    if (gone.length > 0) await folder.remove(gone); else this.show();
  }

  // Copies files into the folder one by one, one batch after the other: a file refused or
  // unreadable is named in the status, and the rest go on.
  upload(files) {
    const run = this.#uploads.then(() => this.#uploadNow(files));
    this.#uploads = run.catch(() => {});
    return run;
  }

  async #uploadNow(files) {
    if (!this.#ownership.owner) {
      this.#status.textContent = 'Another tab has your pictures: nothing was added.';
      return;
    }
    const folder = this.#folder;
    let added = 0;
    const refused = [];
    const replaced = [];
    const skipped = [];
    // An answer given for all the files of the batch that are there already.
    let always = null;
    const comingNames = new Set();
    const clashes = (name) => folder.find(name) !== undefined || comingNames.has(name.toLowerCase());
    for (const [index, file] of files.entries()) {
      const name = String(file.name);
      const reason = refusal(name);
      if (reason) {
        refused.push(`${quotedName(name)} ${reason}`);
        continue;
      }
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (error) {
        console.warn(`KAVRUN2: ${name} was not added:`, error);
        refused.push(`${quotedName(name)} could not be read`);
        continue;
      }
      let existing = folder.find(name);
      // A file just deleted goes for good before one of its name comes.
      if (existing !== undefined && this.#pending && this.#pending.names.includes(existing)) {
        await this.#finishDelete();
        existing = folder.find(name);
      }
      if (existing !== undefined) {
        const more = files.slice(index + 1)
          .filter((other) => refusal(String(other.name)) === null && clashes(String(other.name)))
          .length;
        const answer = always || await this.#ask(name, existing, more);
        if (answer.forAll) always = answer;
        if (!answer.replace) {
          skipped.push(quotedName(name));
          continue;
        }
        replaced.push(quotedName(existing));
        if (existing !== name) await folder.remove([existing]);
      }
      folder.put(name, bytes);
      comingNames.add(name.toLowerCase());
      added += 1;
    }
    const result = added > 0 ? await folder.sync() : 0;
    const count = added === 0 ? 'no files' : added === 1 ? '1 file' : `${added} files`;
    let text = result === 0 ? `Added ${count}.` : 'The browser did not keep the files added.';
    if (replaced.length > 0) text += ` Replaced ${replaced.join(', ')}.`;
    if (skipped.length > 0) text += ` Skipped ${skipped.length}, as you asked: ${skipped.join(', ')}.`;
    if (refused.length > 0) text += ` Refused ${refused.length}: ${refused.join('; ')}.`;
    this.#status.textContent = text;
    this.show();
  }

  // Asks in the panel whether the file added under name replaces the folder's file existing;
  // more: how many further files of the batch are there already. Resolves to { replace, forAll }.
  #ask(name, existing, more) {
    return new Promise((resolve) => {
      const question = this.#question;
      const before = document.activeElement;
      const text = document.createElement('p');
      text.id = 'files-question-text';
      text.textContent = `${quotedName(existing)} is in your pictures already. Replace it with ` +
        (name === existing ? 'the file you are adding?' : `the ${quotedName(name)} you are adding?`);
      if (more > 0) {
        text.textContent += more === 1 ? ' One more of the files you are adding is there too.'
          : ` ${more} more of the files you are adding are there too.`;
      }
      const answer = (replace, forAll) => () => {
        const hadFocus = question.contains(document.activeElement);
        question.hidden = true;
        question.replaceChildren();
        if (hadFocus) {
          const back = before && before !== document.body && before.isConnected ? before
            : this.#canvas;
          if (back) back.focus();
        }
        resolve({ replace, forAll });
      };
      const choices = [button('Replace', answer(true, false)), button('Skip', answer(false, false))];
      if (more > 0) {
        choices.push(button('Replace all', answer(true, true)), button('Skip all', answer(false, true)));
      }
      question.replaceChildren(text, ...choices);
      question.setAttribute('aria-labelledby', text.id);
      question.hidden = false;
      // Skip first: a key meant for the program must not replace a picture.
      choices[1].focus();
    });
  }
}
