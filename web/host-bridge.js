// Between the page and the program: the object `page` that the web host (src/hosts/web/) calls,
// and window.kavrun2, through which scripts and tests drive the page. One run after another:
// when the program ends, Run again starts a fresh one in the same page. What the page keeps of the
// run for a Continue (continue.js) hears of it here too, and so does what a Share puts in its link
// (share.js); a shared session's record plays at the pace of playback.js.
import { encodeScreenshot } from './png.js';
import { OPTION_NAMES } from './protocol.js';
import { timeLapse } from './timelapse.js';

// A replay may travel in the fragment (#replay=), which never reaches a server and so has no
// length limit but the browser's. It counts only where the query has no replay= of its own.
const FRAGMENT_OPTIONS = ['replay'];

function pageOption(params, name) {
  if (params.has(name) || !FRAGMENT_OPTIONS.includes(name)) return params.get(name);
  return new URLSearchParams(location.hash.slice(1)).get(name);
}

export class HostBridge {
  // What the module is handed as Module.page.
  page;
  // window.kavrun2.
  api;
  #program = null;
  #transcript = '';
  #readyResolve = null;
  #exitedResolve = null;
  #runAgain = null;
  #firstQuestionSeen = false;
  #help = null;

  // statusLine: where the page says how the run ended; again: the Run again button; announcer:
  // what reads the program's text to screen readers (announcer.js); session: what the page keeps
  // of the run (continue.js); stopped(text): says why a Continue stopped short; sharing: what a
  // Share links (share.js); playback: the pace of a shared session's record, which replay, when
  // given, is (playback.js).
  constructor({
    params, keys, screen, sound, folder, ownership, diskKey, statusLine, again, canvas, announcer,
    session, stopped, sharing, playback, replay = null,
  }) {
    this.api = {
      waiting: () => keys.waiting(),
      type: (script) => keys.type(script),
      files: () => (folder.attached && ownership.owner ? folder.names() : []),
      readFile: (name) => folder.read(name),
      writeFile: (name, bytes) => folder.write(name, bytes),
      transcript: () => this.#transcript,
      // The run's record so far, as --record writes it: the host keeps it.
      record: () => this.#program.UTF8ToString(this.#program._KvRecordText()),
      // options: { fourByThree } for the picture for sharing.
      screenshot: (options) => encodeScreenshot(screen.shownColours, options),
      // A promise of the link that shares the run so far.
      share: () => sharing.link(this.api.record()),
      // A promise of the run so far as an animated PNG, as --timelapse writes it.
      timelapse: () => timeLapse(this.#program),
      // The program's memory in bytes, for measurements.
      memory: () => (this.#program ? this.#program.HEAPU8.length : 0),
    };
    this.#newRun();

    again.addEventListener('click', () => {
      again.hidden = true;
      statusLine.textContent = '';
      this.#transcript = '';
      announcer.reset();
      this.#newRun();
      canvas.focus();
      if (this.#runAgain) this.#runAgain();
    });

    this.page = {
      started: () => {
        sharing.runStarts();
        this.#readyResolve();
        performance.mark('kavrun2-started');
      },
      option: (which) => (OPTION_NAMES[which] === 'replay' && replay !== null ? replay
        : pageOption(params, OPTION_NAMES[which])),
      takeKey: () => {
        playback.ended();
        return keys.take();
      },
      pace: (taken) => playback.pace(taken),
      // A shared session's program reaches no file outside its own folder.
      confined: () => replay !== null,
      awaitPace: () => playback.awaitPace(),
      takeScript: () => keys.takeScript(),
      scriptTaken: (error) => keys.scriptTaken(error),
      awaitKey: () => keys.awaitKey(() => {
        announcer.speak();
        this.#help?.waiting();
        if (!this.#firstQuestionSeen) {
          this.#firstQuestionSeen = true;
          performance.mark('kavrun2-first-question');
        }
      }),
      flushKeys: () => keys.flush(),
      present: (rgba, colours) => screen.present(rgba, colours),
      tone: (hertz, seconds) => sound.tone(hertz, seconds),
      transcribe: (text) => {
        this.#transcript += text;
        announcer.heard(text);
      },
      title: (text) => {
        document.title = text;
      },
      mode: (number) => this.#help?.modeEntered(number),
      // The kept record holds the save's keys before the save is done.
      sync: () => session.flush().then(() => folder.sync()),
      diskKey: () => diskKey.current(),
      keep: (text, keys) => session.keep(text, keys),
      fileUsed: (entry) => {
        sharing.fileUsed(entry);
        return session.fileUsed(entry);
      },
      recordStarts: () => session.recordStarts(),
      continueScript: () => session.continueScript(),
      continued: async (length, keys) => {
        const stop = await session.continued(length, keys);
        if (stop) stopped(stop);
      },
      exited: (status, message) => {
        playback.ended();
        session.ended();
        announcer.speak();
        statusLine.textContent = message ||
          (status === 0 ? 'KAVRUN2 has ended.' : 'KAVRUN2 stopped.');
        again.hidden = false;
        this.#help?.ended();
        this.#exitedResolve(status);
        return new Promise((resolve) => { this.#runAgain = resolve; });
      },
    };
  }

  // The keys help (help.js) hears of the program's mode, its waits for a key and its end.
  tell(help) {
    this.#help = help;
  }

  // The module, once it runs.
  attach(program) {
    this.#program = program;
  }

  #newRun() {
    this.api.ready = new Promise((resolve) => { this.#readyResolve = resolve; });
    this.api.exited = new Promise((resolve) => { this.#exitedResolve = resolve; });
  }
}
