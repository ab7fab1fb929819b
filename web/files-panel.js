// The files panel: the pictures of the folder, each with a download link, the full-screen sets
// gathered with their five files, and the files the user adds by the file field or a drop.
import { download, downloadLink } from './downloads.js';
import { isPicture, quotedName, refusal, shownName } from './names.js';
import { FILE_NAMES } from './protocol.js';

function button(text, action) {
  const element = document.createElement('button');
  element.type = 'button';
  element.textContent = text;
  element.addEventListener('click', action);
  return element;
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

  constructor({ list, status, folder, ownership }) {
    this.#list = list;
    this.#status = status;
    this.#folder = folder;
    this.#ownership = ownership;
  }

  // Files chosen in the field or dropped anywhere on the page join the folder; focus goes back
  // to the canvas.
  listen({ input, canvas }) {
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
    const names = folder.names().filter(isPicture).sort((a, b) => a.localeCompare(b));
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
      if (!member) row.append(button('Delete', () => folder.remove([name])));
      return row;
    };
    for (const set of sets) {
      const row = document.createElement('li');
      const title = document.createElement('span');
      title.className = 'set';
      title.textContent = `${shownName(set.base)}: full-screen picture (5 files)`;
      row.append(title,
                 button('Download all five', () => {
                   for (const member of set.members) download(member, folder.read(member));
                 }),
                 button('Delete', () => folder.remove(set.members)));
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

  // Copies files into the folder one by one: a file refused or unreadable is named in the
  // status, and the rest go on.
  async upload(files) {
    if (!this.#ownership.owner) {
      this.#status.textContent = 'Another tab has your pictures: nothing was added.';
      return;
    }
    let added = 0;
    const refused = [];
    for (const file of files) {
      const name = String(file.name);
      const reason = refusal(name);
      if (reason) {
        refused.push(`${quotedName(name)} ${reason}`);
        continue;
      }
      try {
        this.#folder.put(name, new Uint8Array(await file.arrayBuffer()));
        added += 1;
      } catch (error) {
        console.warn(`KAVRUN2: ${name} was not added:`, error);
        refused.push(`${quotedName(name)} could not be read`);
      }
    }
    const result = added > 0 ? await this.#folder.sync() : 0;
    const count = added === 0 ? 'no files' : added === 1 ? '1 file' : `${added} files`;
    let text = result === 0 ? `Added ${count}.` : 'The browser did not keep the files added.';
    if (refused.length > 0) text += ` Refused ${refused.length}: ${refused.join('; ')}.`;
    this.#status.textContent = text;
    this.show();
  }
}
