// The page around KAVRUN2's web host: the canvas, the keys, the sound, the buttons, and the
// program's folder, which lives in the browser's storage (IndexedDB) and which one tab at a time
// owns. The host (src/hosts/web/web_host.cpp) calls the `page` object below.
import createKavrun2 from './kavrun2-core.js';
import { encodeScreenshot } from './png.js';

const FOLDER = '/kavrun2';
const DB_NAME = 'kavrun2';
const DB_STORE = 'files';
// The disk's key lives apart from the folder, in a database that nothing writing files opens.
const KEY_DB_NAME = 'kavrun2-keys';
const KEY_STORE = 'keys';
const DISK_KEY = 'disk';
const DISK_KEY_BYTES = 32;
const LOCK_NAME = 'kavrun2-folder';
const STEAL_FLAG = 'kavrun2-take-over';
// Where a browser has no Web Locks, the folder's owner holds a lease in localStorage instead,
// renewed while the tab runs; one left by a tab that went away without a word runs out.
const LEASE_KEY = 'kavrun2-folder-lease';
const LEASE_MS = 5000;
const RENEW_MS = 1000;

// Key codes the host knows: a Unicode character, or one of these.
const RAW = 0x110000;   // + one byte: Enter, Backspace, Tab, Esc
const SCAN = 0x110100;  // + the scan code of a key without a character code
const BREAK = 0x110200;
const NO_KEY = -1;
const SCRIPT_WAITING = -2;

const NAMED_KEYS = {
  Enter: RAW + 13, Backspace: RAW + 8, Tab: RAW + 9, Escape: RAW + 27,
  ArrowUp: SCAN + 0x48, ArrowDown: SCAN + 0x50, ArrowLeft: SCAN + 0x4b, ArrowRight: SCAN + 0x4d,
  Home: SCAN + 0x47, End: SCAN + 0x4f, PageUp: SCAN + 0x49, PageDown: SCAN + 0x51,
  Insert: SCAN + 0x52, Delete: SCAN + 0x53,
};

const params = new URLSearchParams(location.search);
const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const context = canvas.getContext('2d', { alpha: false });
const statusLine = $('status');

// ---- the program's keys ----------------------------------------------------------------------

// Keys and typed scripts in the order they came; scripts are { script, resolve, reject }.
const queue = [];
let wakeProgram = null;    // set while the program waits for a key
let takenScript = null;
let waitingResolvers = [];
let owner = false;         // this tab owns the folder and runs the program

function push(item) {
  if (!owner) return;
  queue.push(item);
  if (wakeProgram) {
    const wake = wakeProgram;
    wakeProgram = null;
    wake();
  }
}

function pushKey(code) {
  if (code !== null) push(code);
}

function typeScript(script) {
  return new Promise((resolve, reject) => push({ script: String(script), resolve, reject }));
}

function waiting() {
  if (wakeProgram && queue.length === 0) return Promise.resolve();
  return new Promise((resolve) => waitingResolvers.push(resolve));
}

// The code of a key press, or null for one the program does not see.
function keyCode(event) {
  const { key, code } = event;
  if (event.ctrlKey && (key === 'Pause' || key === 'Cancel' || code === 'Pause' ||
                        code === 'ScrollLock')) {
    return BREAK;
  }
  // The program is steered with the keypad, so its digits count whatever NumLock says.
  const keypad = /^Numpad([0-9])$/.exec(code);
  if (keypad) return keypad[1].charCodeAt(0);
  if (code === 'NumpadEnter') return RAW + 13;
  if (key in NAMED_KEYS) return NAMED_KEYS[key];
  const fkey = /^F([1-9]|1[0-2])$/.exec(key);
  if (fkey) {
    const n = Number(fkey[1]);
    return SCAN + (n <= 10 ? 0x3a + n : 0x85 + n - 11);
  }
  const characters = [...key];
  const altGraph = event.getModifierState && event.getModifierState('AltGraph');
  if (characters.length === 1 && ((!event.ctrlKey && !event.metaKey) || altGraph)) {
    return key.codePointAt(0);
  }
  return null;
}

canvas.addEventListener('keydown', (event) => {
  if (event.key === 'Tab' && event.shiftKey) return;  // leaves the canvas
  event.preventDefault();
  if (event.altKey && event.key === 'Enter') {
    toggleFullscreen();
    return;
  }
  pushKey(keyCode(event));
});
canvas.addEventListener('pointerdown', () => canvas.focus());

// ---- the picture -----------------------------------------------------------------------------

const shownColours = new Uint8Array(640 * 350);

function present(rgba, colours) {
  const image = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length),
                              640, 350);
  context.putImageData(image, 0, 0);
  shownColours.set(colours);
  if (!firstFrameSeen) {
    firstFrameSeen = true;
    performance.mark('kavrun2-first-frame');
  }
}
let firstFrameSeen = false;

// The largest 4 : 3 picture that fits the window above the buttons (or the whole screen).
function fitCanvas() {
  const stage = $('stage');
  const full = document.fullscreenElement === stage;
  const width = full ? window.innerWidth : stage.clientWidth;
  const reserved = full ? 0 : $('bar').offsetHeight + document.querySelector('header').offsetHeight + 16;
  const height = Math.max(120, window.innerHeight - reserved);
  const shownWidth = Math.max(160, Math.floor(Math.min(width, (height * 4) / 3)));
  canvas.style.width = `${shownWidth}px`;
  canvas.style.height = `${Math.floor((shownWidth * 3) / 4)}px`;
}
window.addEventListener('resize', fitCanvas);
document.addEventListener('fullscreenchange', () => {
  fitCanvas();
  canvas.focus();
});

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else {
    $('stage').requestFullscreen().catch(() => {});
  }
}

// ---- sound ------------------------------------------------------------------------------------

let audio = null;
let muted = params.get('mute') === '1';

// Browsers let a page sound only after a gesture; tones before then are kept silent, never
// waited for.
function startAudio() {
  if (audio === null && window.AudioContext) audio = new AudioContext();
  if (audio && audio.state === 'suspended') audio.resume().catch(() => {});
}
window.addEventListener('keydown', startAudio, { capture: true });
window.addEventListener('pointerdown', startAudio, { capture: true });

function tone(hertz, seconds) {
  if (muted || !audio || audio.state !== 'running' || hertz <= 0 || hertz >= 20000) return;
  const oscillator = audio.createOscillator();
  const gain = audio.createGain();
  oscillator.type = 'square';
  oscillator.frequency.value = hertz;
  gain.gain.value = 0.08;  // the PC speaker was loud; a square wave is loud enough quietly
  oscillator.connect(gain).connect(audio.destination);
  const start = audio.currentTime;
  oscillator.start(start);
  oscillator.stop(start + seconds);
}

function showMute() {
  $('mute').setAttribute('aria-pressed', String(muted));
  $('mute').textContent = muted ? 'Sound off' : 'Mute';
}

// ---- the folder in the browser's storage -----------------------------------------------------

let FS = null;
let database = null;
// What the storage holds of each file: the file's node and time as they were stored, so that a
// file replaced by a rename (as every save does) is stored again even within the same millisecond.
const stored = new Map();

function openDatabase(name = DB_NAME, storeName = DB_STORE) {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(name, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(storeName);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function readStorage() {
  return new Promise((resolve, reject) => {
    const transaction = database.transaction(DB_STORE, 'readonly');
    const store = transaction.objectStore(DB_STORE);
    const keys = store.getAllKeys();
    const values = store.getAll();
    transaction.oncomplete = () => resolve(keys.result.map((name, i) => [name, values.result[i]]));
    transaction.onerror = () => reject(transaction.error);
  });
}

function folderNames() {
  return FS.readdir(FOLDER).filter((name) => {
    if (name === '.' || name === '..') return false;
    return FS.isFile(FS.stat(`${FOLDER}/${name}`).mode);
  });
}

function nodeOf(name) {
  return FS.lookupPath(`${FOLDER}/${name}`).node;
}

// Makes the storage hold the folder as it is. Resolves to 0, or the program's error number: 61
// (Disk full) when the browser has no room, 75 (Path/File access error) for any other refusal.
let syncChain = Promise.resolve();
function syncFolder() {
  const run = syncChain.then(syncNow, syncNow);
  syncChain = run.then(() => {}, () => {});
  return run;
}

async function syncNow() {
  if (!owner || !database || !stillOwner()) return 75;
  const names = folderNames();
  const changes = [];
  try {
    const transaction = database.transaction(DB_STORE, 'readwrite');
    const store = transaction.objectStore(DB_STORE);
    for (const name of names) {
      const node = nodeOf(name);
      const mtime = node.timestamp;
      const known = stored.get(name);
      if (known && known.node === node && known.mtime === mtime) continue;
      store.put({ bytes: FS.readFile(`${FOLDER}/${name}`), mtime }, name);
      changes.push([name, { node, mtime }]);
    }
    for (const name of stored.keys()) {
      if (!names.includes(name)) {
        store.delete(name);
        changes.push([name, null]);
      }
    }
    if (changes.length === 0) {
      transaction.abort();
      return 0;
    }
    await new Promise((resolve, reject) => {
      transaction.oncomplete = resolve;
      transaction.onabort = () => reject(transaction.error);
      transaction.onerror = (event) => event.preventDefault();
    });
  } catch (error) {
    const name = error && error.name;
    console.warn('KAVRUN2: the browser did not keep the files:', error);
    return name === 'QuotaExceededError' ? 61 : 75;
  }
  for (const [name, entry] of changes) {
    if (entry) stored.set(name, entry); else stored.delete(name);
  }
  showFiles();
  return 0;
}

async function loadFolder() {
  FS.mkdir(FOLDER);
  FS.chdir(FOLDER);
  database = await openDatabase();
  for (const [name, entry] of await readStorage()) {
    if (typeof name !== 'string' || name.includes('/') || !entry || !entry.bytes) continue;
    const path = `${FOLDER}/${name}`;
    FS.writeFile(path, entry.bytes);
    const mtime = entry.mtime || Date.now();
    FS.utime(path, mtime, mtime);
    stored.set(name, { node: nodeOf(name), mtime: nodeOf(name).timestamp });
  }
}

// The key with which the disk signs its journals: made on first use, kept for good, read before
// the program starts. Where the browser keeps nothing, a key for this page alone does.
let diskKey = null;

function freshKey() {
  return crypto.getRandomValues(new Uint8Array(DISK_KEY_BYTES));
}

async function loadDiskKey() {
  const keys = await openDatabase(KEY_DB_NAME, KEY_STORE);
  try {
    return await new Promise((resolve, reject) => {
      // One transaction reads and, on first use, writes: two tabs opened at once agree on a key.
      const transaction = keys.transaction(KEY_STORE, 'readwrite');
      const store = transaction.objectStore(KEY_STORE);
      let key = null;
      const request = store.get(DISK_KEY);
      request.onsuccess = () => {
        const kept = request.result;
        if (kept instanceof Uint8Array && kept.length === DISK_KEY_BYTES) {
          key = kept;
        } else {
          key = freshKey();
          store.put(key, DISK_KEY);
        }
      };
      transaction.oncomplete = () => resolve(key);
      transaction.onabort = () => reject(transaction.error);
      transaction.onerror = () => reject(transaction.error);
    });
  } finally {
    keys.close();
  }
}

function findName(name) {
  const names = folderNames();
  if (names.includes(name)) return name;
  const lower = name.toLowerCase();
  return names.find((candidate) => candidate.toLowerCase() === lower);
}

function readFile(name) {
  const found = findName(name);
  if (found === undefined) throw new Error(`no file ${name}`);
  return FS.readFile(`${FOLDER}/${found}`);
}

async function writeFile(name, bytes) {
  if (!owner) throw new Error('another tab has the folder');
  const clean = String(name).replace(/^.*[\\/]/, '');
  if (!clean || clean === '.' || clean === '..') throw new Error(`not a file name: ${name}`);
  FS.writeFile(`${FOLDER}/${clean}`, bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
  const result = await syncFolder();
  showFiles();
  if (result !== 0) throw new Error(result === 61 ? 'the browser has no room left' : 'not kept');
}

async function deleteFiles(names) {
  for (const name of names) FS.unlink(`${FOLDER}/${name}`);
  await syncFolder();
  showFiles();
}

// ---- the files panel --------------------------------------------------------------------------

// Saves write temporaries and journals beside the pictures; hidden files are nobody's pictures.
function shownInPanel(name) {
  return !name.startsWith('.') && !name.includes('.kavrun2-');
}

const PLANES = ['.0', '.1', '.2', '.3'];
let shownUrls = [];

function download(name, bytes, type = 'application/octet-stream') {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function button(text, action) {
  const element = document.createElement('button');
  element.type = 'button';
  element.textContent = text;
  element.addEventListener('click', action);
  return element;
}

function showFiles() {
  if (!FS || !owner) return;
  for (const url of shownUrls) URL.revokeObjectURL(url);
  shownUrls = [];
  const names = folderNames().filter(shownInPanel).sort((a, b) => a.localeCompare(b));
  const lower = new Map(names.map((name) => [name.toLowerCase(), name]));
  const inSet = new Set();
  const sets = [];
  for (const name of names) {
    if (!name.toLowerCase().endsWith('.plt')) continue;
    const base = name.slice(0, -4);
    const planes = PLANES.map((ext) => lower.get((base + ext).toLowerCase()));
    if (planes.some((plane) => plane === undefined)) continue;
    const members = [name, ...planes];
    members.forEach((member) => inSet.add(member));
    sets.push({ base, members });
  }
  const list = $('file-list');
  list.replaceChildren();
  const fileRow = (name, member) => {
    const row = document.createElement('li');
    if (member) row.className = 'member';
    const bytes = FS.readFile(`${FOLDER}/${name}`);
    const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    shownUrls.push(url);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    link.textContent = shownName(name);
    const size = document.createElement('span');
    size.className = 'size';
    size.textContent = `${bytes.length} bytes`;
    row.append(link, size);
    if (!member) row.append(button('Delete', () => deleteFiles([name])));
    return row;
  };
  for (const set of sets) {
    const row = document.createElement('li');
    const title = document.createElement('span');
    title.className = 'set';
    title.textContent = `${shownName(set.base)}: full-screen picture (5 files)`;
    row.append(title,
               button('Download all five', () => {
                 for (const member of set.members) download(member, FS.readFile(`${FOLDER}/${member}`));
               }),
               button('Delete', () => deleteFiles(set.members)));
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

// ---- files from elsewhere ---------------------------------------------------------------------

// The program reaches a file by a name typed at its prompts: a line of at most 255 characters,
// to which it adds an extension of its own. A longer name is no picture it can open.
const TYPED_LINE_LIMIT = 255;
const ADDED_EXTENSIONS = ['.spn', '.plt', ...PLANES];
// Characters that are not text (C0, DEL, C1) and those that reorder the text around them, so
// that a name can pass for another one in a list.
const CONTROL = /\p{Cc}/u;
const BIDI = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/u;
const UNSHOWABLE = new RegExp(`${CONTROL.source}|${BIDI.source}`, 'gu');
// The disk's temporaries, second names and journals: an upload must never pass for one of them.
const DISK_PREFIX = '.kavrun2-';
const DISK_JOURNAL_SUFFIX = '.kavrun2-journal';

function typedLength(name) {
  const length = [...name].length;
  const lower = name.toLowerCase();
  const added = ADDED_EXTENSIONS.find((extension) => lower.endsWith(extension));
  return added ? length - added.length : length;
}

// Why a file from elsewhere may not join the folder under its name, or null when it may.
function refusal(name) {
  if (name === '' || name === '.' || name === '..') return 'is not a file name';
  if (/[\\/]/.test(name)) return 'has a folder separator (/ or \\) in its name';
  if (CONTROL.test(name)) return 'has a control character in its name';
  if (BIDI.test(name)) return 'has a text-direction control in its name';
  const lower = name.toLowerCase();
  if (lower.startsWith(DISK_PREFIX) || lower.endsWith(DISK_JOURNAL_SUFFIX)) {
    return 'has a name that KAVRUN2 keeps for its own files';
  }
  if (typedLength(name) > TYPED_LINE_LIMIT) {
    return `has a longer name than KAVRUN2 can type (${TYPED_LINE_LIMIT} characters and an ` +
           'extension)';
  }
  return null;
}

// A name as the page shows it: what is not text or turns text around, as its code.
function shownName(name) {
  return name.replace(UNSHOWABLE, (ch) => `<U+${ch.codePointAt(0).toString(16).toUpperCase()
    .padStart(4, '0')}>`);
}

// A name in a message: quoted, and a long one cut short with its length.
const MESSAGE_NAME_MOST = 40;
function quotedName(name) {
  const characters = [...name];
  if (characters.length <= MESSAGE_NAME_MOST) return `\u201c${shownName(name)}\u201d`;
  return `\u201c${shownName(characters.slice(0, MESSAGE_NAME_MOST).join(''))}\u2026\u201d ` +
         `(${characters.length} characters)`;
}

// Copies files into the folder one by one: a file refused or unreadable is named in the status,
// and the rest go on.
async function upload(files) {
  if (!owner) {
    statusLine.textContent = 'Another tab has your pictures: nothing was added.';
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
      const bytes = new Uint8Array(await file.arrayBuffer());
      FS.writeFile(`${FOLDER}/${name}`, bytes);
      added += 1;
    } catch (error) {
      console.warn(`KAVRUN2: ${name} was not added:`, error);
      refused.push(`${quotedName(name)} could not be read`);
    }
  }
  const result = added > 0 ? await syncFolder() : 0;
  const count = added === 0 ? 'no files' : added === 1 ? '1 file' : `${added} files`;
  let text = result === 0 ? `Added ${count}.` : 'The browser did not keep the files added.';
  if (refused.length > 0) text += ` Refused ${refused.length}: ${refused.join('; ')}.`;
  statusLine.textContent = text;
  showFiles();
}

$('upload').addEventListener('change', async (event) => {
  await upload([...event.target.files]);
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
    upload([...event.dataTransfer.files]);
  }
});

// ---- the buttons ------------------------------------------------------------------------------

// A button keeps the keys with the canvas: pressing it does not take the focus.
function keepFocus(element) {
  element.addEventListener('pointerdown', (event) => event.preventDefault());
}

for (const element of document.querySelectorAll('#bar button, #pad button')) keepFocus(element);
for (const element of document.querySelectorAll('#pad button[data-key]')) {
  element.addEventListener('click', () => {
    const key = element.dataset.key;
    pushKey(key in NAMED_KEYS ? NAMED_KEYS[key] : key.codePointAt(0));
  });
}
$('fullscreen').addEventListener('click', toggleFullscreen);
$('mute').addEventListener('click', () => {
  muted = !muted;
  showMute();
});
$('break').addEventListener('click', () => {
  pushKey(BREAK);
  canvas.focus();
});
$('screenshot').addEventListener('click', async () => {
  const png = await encodeScreenshot(shownColours);
  const stamp = new Date().toISOString().replace(/[-:]/g, '').replace('T', '-').slice(0, 15);
  download(`kavrun2-${stamp}.png`, png, 'image/png');
  canvas.focus();
});

// The phone's keyboard: what is typed in the field goes to the program key by key.
const typing = $('typing');
typing.addEventListener('beforeinput', (event) => {
  event.preventDefault();
  if (event.inputType === 'insertText' || event.inputType === 'insertReplacementText') {
    for (const ch of event.data || '') pushKey(ch.codePointAt(0));
  } else if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') {
    pushKey(NAMED_KEYS.Enter);
  } else if (event.inputType.startsWith('deleteContentBackward')) {
    pushKey(NAMED_KEYS.Backspace);
  }
});
typing.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' || event.key === 'Escape' || event.key === 'Backspace') {
    event.preventDefault();
    pushKey(NAMED_KEYS[event.key]);
  }
});

// ---- one run after another --------------------------------------------------------------------

let transcript = '';
let readyResolve;
let exitedResolve;
const api = {
  waiting,
  type: typeScript,
  files: () => (FS && owner ? folderNames() : []),
  readFile,
  writeFile,
  transcript: () => transcript,
  screenshot: () => encodeScreenshot(shownColours),
  // The program's memory in bytes, for measurements.
  memory: () => (program ? program.HEAPU8.length : 0),
};
function newRun() {
  api.ready = new Promise((resolve) => { readyResolve = resolve; });
  api.exited = new Promise((resolve) => { exitedResolve = resolve; });
}
newRun();
window.kavrun2 = api;

let runAgain = null;
$('again').addEventListener('click', () => {
  $('again').hidden = true;
  statusLine.textContent = '';
  transcript = '';
  newRun();
  canvas.focus();
  if (runAgain) runAgain();
});

const page = {
  started() {
    readyResolve();
    performance.mark('kavrun2-started');
  },
  option(which) {
    return which === 0 ? params.get('replay') : params.get('clock');
  },
  takeKey() {
    if (queue.length === 0) return NO_KEY;
    if (typeof queue[0] === 'object') return SCRIPT_WAITING;
    return queue.shift();
  },
  takeScript() {
    takenScript = queue.shift();
    return takenScript.script;
  },
  scriptTaken(error) {
    const script = takenScript;
    takenScript = null;
    if (error === null) {
      script.resolve();
    } else {
      console.error(`KAVRUN2: ${error}`);
      script.reject(new Error(error));
    }
  },
  awaitKey() {
    return new Promise((resolve) => {
      wakeProgram = resolve;
      if (queue.length === 0) {
        if (!firstQuestionSeen) {
          firstQuestionSeen = true;
          performance.mark('kavrun2-first-question');
        }
        const resolvers = waitingResolvers;
        waitingResolvers = [];
        for (const resolver of resolvers) resolver();
      }
    });
  },
  flushKeys() {
    for (let i = queue.length - 1; i >= 0; i--) if (typeof queue[i] === 'number') queue.splice(i, 1);
  },
  present,
  tone,
  transcribe(text) {
    transcript += text;
  },
  title(text) {
    document.title = text;
  },
  sync: syncFolder,
  diskKey() {
    if (diskKey === null) diskKey = freshKey();
    return diskKey;
  },
  exited(status, message) {
    statusLine.textContent = message || (status === 0 ? 'KAVRUN2 has ended.' : 'KAVRUN2 stopped.');
    $('again').hidden = false;
    exitedResolve(status);
    return new Promise((resolve) => { runAgain = resolve; });
  },
};
let firstQuestionSeen = false;

// ---- start: the folder's lock, the stored files, then the program -----------------------------

function showNotice(text, action, label) {
  $('notice-text').textContent = text;
  const noticeButton = $('notice-button');
  noticeButton.textContent = label;
  noticeButton.onclick = action;
  $('notice').hidden = false;
}

// Another tab took the folder: this one must not write to it any more.
function lostFolder() {
  owner = false;
  queue.length = 0;
  showNotice('KAVRUN2 is now open in another tab, which has your pictures.',
             () => { sessionStorage.setItem(STEAL_FLAG, '1'); location.reload(); },
             'Use it in this tab again');
}

function offerTakeOver(takeOver) {
  showNotice('KAVRUN2 is open in another tab. Its pictures can be used by one tab at a time.',
             () => {
               $('notice').hidden = true;
               takeOver();
             },
             'Use it here instead');
}

// Resolves once this tab holds the folder; a second tab says so and offers to take over.
function claimFolder() {
  const steal = sessionStorage.getItem(STEAL_FLAG) === '1';
  sessionStorage.removeItem(STEAL_FLAG);
  return navigator.locks ? claimByLock(steal) : claimByLease(steal);
}

function claimByLock(steal) {
  const hold = (resolve) => (lock) => {
    if (!lock) return undefined;
    resolve();
    return new Promise(() => {});  // held as long as the page lives
  };
  const lost = (error) => {
    if (error && error.name === 'AbortError') lostFolder();
  };
  return new Promise((resolve) => {
    if (steal) {
      navigator.locks.request(LOCK_NAME, { steal: true }, hold(resolve)).catch(lost);
      return;
    }
    navigator.locks.request(LOCK_NAME, { ifAvailable: true }, (lock) => {
      if (lock) return hold(resolve)(lock);
      offerTakeOver(() => {
        navigator.locks.request(LOCK_NAME, { steal: true }, hold(resolve)).catch(lost);
      });
      return undefined;
    }).catch(lost);
  });
}

// The lease: this tab's id and the moment it runs out. localStorage has no compare-and-swap, so
// a tab that finds another's id in it (told by the storage event, by its renewal or before a
// write) has lost the folder, and two tabs that claimed it at once settle on the later one.
const TAB_ID = Array.from(crypto.getRandomValues(new Uint8Array(8)),
                          (byte) => byte.toString(16).padStart(2, '0')).join('');
let leaseHeld = false;
let leaseTimer = null;

function readLease() {
  try {
    const lease = JSON.parse(localStorage.getItem(LEASE_KEY));
    return lease && typeof lease.tab === 'string' && typeof lease.expires === 'number' ? lease
                                                                                      : null;
  } catch {
    return null;
  }
}

function writeLease() {
  try {
    localStorage.setItem(LEASE_KEY, JSON.stringify({ tab: TAB_ID, expires: Date.now() + LEASE_MS }));
  } catch {
    // A full localStorage keeps the lease as it was; it is still this tab's.
  }
}

// Ours even when it has run out: a tab whose timers the browser slowed is still the owner until
// another takes the folder.
function holdsLease() {
  const lease = readLease();
  return lease !== null && lease.tab === TAB_ID;
}

function loseLease() {
  leaseHeld = false;
  clearInterval(leaseTimer);
  lostFolder();
}

function holdLease(resolve) {
  writeLease();
  if (!holdsLease()) {
    // A page that may keep nothing in localStorage cannot share the folder: this tab keeps it.
    resolve();
    return;
  }
  leaseHeld = true;
  leaseTimer = setInterval(() => {
    if (holdsLease()) writeLease(); else loseLease();
  }, RENEW_MS);
  resolve();
}

function claimByLease(steal) {
  return new Promise((resolve) => {
    const lease = readLease();
    if (steal || lease === null || lease.expires <= Date.now()) {
      holdLease(resolve);
    } else {
      offerTakeOver(() => holdLease(resolve));
    }
  });
}

window.addEventListener('storage', (event) => {
  if (leaseHeld && (event.key === LEASE_KEY || event.key === null) && !holdsLease()) loseLease();
});
// A tab closed or reloaded gives the folder back at once; one that comes back from the
// browser's page cache takes it again, unless another tab has it now.
window.addEventListener('pagehide', () => {
  if (leaseHeld && holdsLease()) localStorage.removeItem(LEASE_KEY);
});
window.addEventListener('pageshow', (event) => {
  if (!event.persisted || !leaseHeld) return;
  const lease = readLease();
  if (lease === null || lease.tab === TAB_ID || lease.expires <= Date.now()) {
    writeLease();
  } else {
    loseLease();
  }
});

// Checked before every write to the browser's storage, so that a tab that missed the news of a
// take-over never overwrites the new owner's files.
function stillOwner() {
  if (!leaseHeld) return true;
  if (holdsLease()) return true;
  loseLease();
  return false;
}

showMute();
fitCanvas();
canvas.focus();
if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(() => {});

const claimed = claimFolder().then(() => { owner = true; });
let program = null;
createKavrun2({
  page,
  preRun: [(module) => {
    FS = module.FS;
    module.addRunDependency('kavrun2-folder');
    const keyLoaded = claimed.then(loadDiskKey).then((key) => { diskKey = key; }, (error) => {
      console.warn('KAVRUN2: the browser keeps no key for the disk; this page makes its own:',
                   error);
    });
    const folderLoaded = claimed.then(loadFolder).catch((error) => {
      // The program still runs; its saves say that they cannot be kept.
      database = null;
      statusLine.textContent = `The browser's storage cannot be used: ${error}`;
      console.error(error);
    });
    Promise.all([keyLoaded, folderLoaded]).then(() => {
      showFiles();
      module.removeRunDependency('kavrun2-folder');
    });
  }],
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
}).then((module) => {
  program = module;
}, (error) => {
  statusLine.textContent = `KAVRUN2 could not start: ${error}`;
  console.error(error);
});
