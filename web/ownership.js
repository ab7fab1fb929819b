// One tab at a time has the program's folder: it holds a Web Lock, or, where a browser has none,
// a lease in localStorage that it renews while it runs; one left by a tab that went away without
// a word runs out. A second tab says so and may take the folder over; the first then stops.
const LOCK_NAME = 'kavrun2-folder';
const STEAL_FLAG = 'kavrun2-take-over';
const LEASE_KEY = 'kavrun2-folder-lease';
const LEASE_MS = 5000;
const RENEW_MS = 1000;

// lost() is called when another tab has taken the folder; offerTakeOver(takeOver) when another
// tab has it now, and takeOver() takes it.
export class Ownership {
  // This tab has the folder and runs the program.
  owner = false;
  #lost;
  #offerTakeOver;
  // The lease: this tab's id and the moment it runs out. localStorage has no compare-and-swap,
  // so a tab that finds another's id in it (told by the storage event, by its renewal or before
  // a write) has lost the folder, and two tabs that claimed it at once settle on the later one.
  #tab = Array.from(crypto.getRandomValues(new Uint8Array(8)),
                    (byte) => byte.toString(16).padStart(2, '0')).join('');
  #leaseHeld = false;
  #leaseTimer = null;

  constructor({ lost, offerTakeOver }) {
    this.#lost = lost;
    this.#offerTakeOver = offerTakeOver;
    window.addEventListener('storage', (event) => {
      if (this.#leaseHeld && (event.key === LEASE_KEY || event.key === null) &&
          !this.#holdsLease()) {
        this.#loseLease();
      }
    });
    // A tab closed or reloaded gives the folder back at once; one that comes back from the
    // browser's page cache takes it again, unless another tab has it now.
    window.addEventListener('pagehide', () => {
      if (this.#leaseHeld && this.#holdsLease()) localStorage.removeItem(LEASE_KEY);
    });
    window.addEventListener('pageshow', (event) => {
      if (!event.persisted || !this.#leaseHeld) return;
      const lease = readLease();
      if (lease === null || lease.tab === this.#tab || lease.expires <= Date.now()) {
        this.#writeLease();
      } else {
        this.#loseLease();
      }
    });
  }

  // Resolves once this tab holds the folder.
  async claim() {
    const steal = sessionStorage.getItem(STEAL_FLAG) === '1';
    sessionStorage.removeItem(STEAL_FLAG);
    await (navigator.locks ? this.#claimByLock(steal) : this.#claimByLease(steal));
    this.owner = true;
  }

  // Reloads the page, which then takes the folder back.
  reloadAndTakeOver() {
    sessionStorage.setItem(STEAL_FLAG, '1');
    location.reload();
  }

  // Checked before every write to the browser's storage, so that a tab that missed the news of
  // a take-over never overwrites the new owner's files.
  stillOwner() {
    if (!this.#leaseHeld) return true;
    if (this.#holdsLease()) return true;
    this.#loseLease();
    return false;
  }

  #loseFolder() {
    this.owner = false;
    this.#lost();
  }

  #claimByLock(steal) {
    const hold = (resolve) => (lock) => {
      if (!lock) return undefined;
      resolve();
      return new Promise(() => {});  // held as long as the page lives
    };
    const lost = (error) => {
      if (error && error.name === 'AbortError') this.#loseFolder();
    };
    return new Promise((resolve) => {
      if (steal) {
        navigator.locks.request(LOCK_NAME, { steal: true }, hold(resolve)).catch(lost);
        return;
      }
      navigator.locks.request(LOCK_NAME, { ifAvailable: true }, (lock) => {
        if (lock) return hold(resolve)(lock);
        this.#offerTakeOver(() => {
          navigator.locks.request(LOCK_NAME, { steal: true }, hold(resolve)).catch(lost);
        });
        return undefined;
      }).catch(lost);
    });
  }

  #claimByLease(steal) {
    return new Promise((resolve) => {
      const lease = readLease();
      if (steal || lease === null || lease.expires <= Date.now()) {
        this.#holdLease(resolve);
      } else {
        this.#offerTakeOver(() => this.#holdLease(resolve));
      }
    });
  }

  #writeLease() {
    try {
      localStorage.setItem(LEASE_KEY, JSON.stringify({ tab: this.#tab,
                                                       expires: Date.now() + LEASE_MS }));
    } catch {
      // A full localStorage keeps the lease as it was; it is still this tab's.
    }
  }

  // Ours even when it has run out: a tab whose timers the browser slowed is still the owner until
  // another takes the folder.
  #holdsLease() {
    const lease = readLease();
    return lease !== null && lease.tab === this.#tab;
  }

  #loseLease() {
    this.#leaseHeld = false;
    clearInterval(this.#leaseTimer);
    this.#loseFolder();
  }

  #holdLease(resolve) {
    this.#writeLease();
    if (!this.#holdsLease()) {
      // A page that may keep nothing in localStorage cannot share the folder: this tab keeps it.
      resolve();
      return;
    }
    this.#leaseHeld = true;
    this.#leaseTimer = setInterval(() => {
      if (this.#holdsLease()) this.#writeLease(); else this.#loseLease();
    }, RENEW_MS);
    resolve();
  }
}

function readLease() {
  try {
    const lease = JSON.parse(localStorage.getItem(LEASE_KEY));
    return lease && typeof lease.tab === 'string' && typeof lease.expires === 'number' ? lease
                                                                                      : null;
  } catch {
    return null;
  }
}
