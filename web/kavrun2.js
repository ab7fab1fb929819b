// The page around KAVRUN2's web host: it puts together the canvas, the keys, the sound, the
// buttons and the program's folder, which lives in the browser's storage and which one tab at a
// time owns; it offers to continue a run that a reload or a crash cut short (continue.js), or opens
// a shared drawing (#session=, share-link.js) in a folder of its own and plays it (playback.js);
// then it starts the program. The host calls the bridge's `page` (host-bridge.js).
import createKavrun2 from './kavrun2-core.js';
import { Announcer } from './announcer.js';
import { KeptSession } from './continue.js';
import { listenToControls } from './controls.js';
import { FilesPanel } from './files-panel.js';
import { KeysHelp } from './help.js';
import { HostBridge } from './host-bridge.js';
import { KeyQueue } from './keys.js';
import { LinkFolder } from './link-folder.js';
import { keepOffline } from './offline.js';
import { Ownership } from './ownership.js';
import { Playback } from './playback.js';
import { Screen } from './screen.js';
import { listenToScreenshot4x3 } from './screenshot-4x3.js';
import { SessionStore } from './session-store.js';
import { Sharing, listenToShare } from './share.js';
import { decodeSession } from './share-link.js';
import { listenToTimeLapse } from './timelapse.js';
import { Sound } from './sound.js';
import { DiskKey, Folder } from './storage.js';

// The program's current folder, in emscripten's file system; a shared drawing's, in memory.
const FOLDER = '/kavrun2';
const LINK_FOLDER = '/kavrun2-link';

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const canvas = $('screen');
const statusLine = $('status');

function showNotice(text, action, label) {
  $('notice-text').textContent = text;
  const noticeButton = $('notice-button');
  noticeButton.textContent = label;
  noticeButton.onclick = action;
  $('notice').hidden = false;
}

const ownership = new Ownership({
  // Another tab took the folder: this one must not write to it any more.
  lost: () => {
    keys.clear();
    showNotice('KAVRUN2 is now open in another tab, which has your pictures.',
               () => ownership.reloadAndTakeOver(), 'Use it in this tab again');
  },
  offerTakeOver: (takeOver) => {
    showNotice('KAVRUN2 is open in another tab. Its pictures can be used by one tab at a time.',
               () => {
                 $('notice').hidden = true;
                 takeOver();
               },
               'Use it here instead');
  },
});
// A shared drawing: the session its link carries. A link comes from anyone: one that cannot be
// read says why, and nothing of it runs.
const fragment = new URLSearchParams(location.hash.slice(1));
let link = null;
if (fragment.has('session')) {
  try {
    link = await decodeSession(fragment.get('session'));
  } catch (error) {
    const text = `This link cannot be opened: ${error.message}. Nothing in it was run or kept.`;
    statusLine.textContent = text;
    showNotice(text, () => location.replace(location.pathname), 'Open KAVRUN2 without it');
    await new Promise(() => {});
  }
}
const keys = new KeyQueue(
  (item) => ownership.owner && (typeof item !== 'number' || !playback.playing),
  (code) => help.keyTaken(code),
);
const screen = new Screen({
  canvas, shown: $('shown'), picture: $('picture'), stage: $('stage'),
  above: [$('bar'), document.querySelector('header')], stacked: $('pad'),
});
const sound = new Sound({ muted: params.get('mute') === '1' });
const diskKey = new DiskKey();
const folder = new Folder({ path: FOLDER, ownership, changed: () => (ownPanel || panel).show() });
// A shared drawing's program has the link's folder; the viewer's own pictures are listed apart,
// and a picture is copied there as an upload is added.
const linkFolder = link && new LinkFolder({ path: LINK_FOLDER, changed: () => panel.show() });
const ownPanel = link && new FilesPanel({
  list: $('own-file-list'), status: statusLine, folder, ownership,
});
const panel = new FilesPanel({
  list: $('file-list'), status: statusLine, folder: linkFolder || folder, ownership,
  copy: link && ((names) => ownPanel.upload(
    names.map((name) => new File([linkFolder.read(name)], name)))),
});
const playback = new Playback({
  group: $('playback'), counter: $('playback-keys'), status: statusLine, canvas,
});
// A page that a replay or a shared session opened keeps no run of its own and offers none.
const session = new KeptSession({
  store: new SessionStore(), folder, ownership,
  keeping: !params.has('replay') && !fragment.has('replay') && !fragment.has('session'),
});
const bridge = new HostBridge({
  params, keys, screen, sound, folder: linkFolder || folder, ownership, diskKey, statusLine,
  again: $('again'), canvas,
  announcer: new Announcer($('spoken')), session,
  sharing: new Sharing({ folder: linkFolder || folder }), playback, replay: link && link.record,
  stopped: (text) => {
    statusLine.textContent = text;
    showNotice(text, () => {
      $('notice').hidden = true;
      canvas.focus();
    }, 'Draw on');
  },
});
window.kavrun2 = bridge.api;
const help = new KeysHelp({
  title: $('help-title'), body: $('help-body'),
  transcript: () => bridge.api.transcript(),
});
bridge.tell(help);
keepOffline(bridge.api.ready);

listenToControls({
  elements: {
    canvas,
    cue: $('cue'),
    typing: $('typing'),
    buttons: document.querySelectorAll('#bar button, #pad button'),
    padKeys: document.querySelectorAll('#pad button[data-key]'),
    fullscreen: $('fullscreen'),
    mute: $('mute'),
    breakKey: $('break'),
    screenshot: $('screenshot'),
  },
  keys,
  screen,
  sound,
});
listenToScreenshot4x3({ button: $('screenshot-4x3'), screen, canvas });
listenToTimeLapse({
  button: $('timelapse'), make: () => bridge.api.timelapse(), status: statusLine, canvas,
});
listenToShare({
  button: $('share'), field: $('share-link'), make: () => bridge.api.share(), status: statusLine,
  canvas,
});
screen.listen();
sound.listen(window);
panel.listen({ input: $('upload'), canvas });

// Where the last run had not ended: Continue or Start afresh, before the program starts.
function askToContinue(text) {
  const offer = $('resume');
  $('resume-text').textContent = text;
  offer.hidden = false;
  $('continue').focus();
  return new Promise((resolve) => {
    const choose = (choice) => () => {
      offer.hidden = true;
      keys.clear();
      canvas.focus();
      resolve(choice);
    };
    $('continue').onclick = choose(true);
    $('start-afresh').onclick = choose(false);
  });
}

// A shared drawing: the program's folder holds the link's files, the viewer's own are listed under
// it, and the record plays once the program starts.
function showLink() {
  linkFolder.load(link.files);
  $('files-title').textContent = 'This shared drawing\u2019s pictures';
  $('own-files').hidden = false;
  ownPanel.show();
  playback.start(link.record);
}

// Start: the folder's lock, the stored files and the disk's key, the offer to continue, then the
// program.
screen.fit();
canvas.focus();
if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(() => {});

const claimed = ownership.claim();
createKavrun2({
  page: bridge.page,
  preRun: [(module) => {
    folder.attach(module.FS);
    if (linkFolder) linkFolder.attach(module.FS);
    module.addRunDependency('kavrun2-folder');
    const keyLoaded = claimed.then(() => diskKey.load()).catch((error) => {
      console.warn('KAVRUN2: the browser keeps no key for the disk; this page makes its own:',
                   error);
    });
    const folderLoaded = claimed.then(() => folder.load()).catch((error) => {
      statusLine.textContent = `The browser's storage cannot be used: ${error}`;
      console.error(error);
    });
    Promise.all([keyLoaded, folderLoaded]).then(() => {
      if (link) showLink();
      panel.show();
      return session.offer(askToContinue);
    }).catch((error) => console.error(error)).then(() => {
      module.removeRunDependency('kavrun2-folder');
    });
  }],
  print: (text) => console.log(text),
  printErr: (text) => console.warn(text),
}).then((module) => bridge.attach(module), (error) => {
  statusLine.textContent = `KAVRUN2 could not start: ${error}`;
  console.error(error);
});
