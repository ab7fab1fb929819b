// Keeps the site in the browser for use without the network, by its service worker
// (service-worker.js). The worker is registered once the program has started, so that it costs
// the start nothing; a browser that cannot keep the site simply goes on without it.
export function keepOffline(started) {
  if (!window.isSecureContext || !('serviceWorker' in navigator)
      || !/^https?:$/.test(location.protocol)) return;
  started.then(async () => {
    const registration = await navigator.serviceWorker.register('service-worker.js');
    // A new version that this page's visit found is asked to take over, now that the page has
    // all its files.
    const takeOver = (worker) => {
      if (!worker) return;
      const offer = () => {
        if (worker.state === 'installed') worker.postMessage('take-over');
      };
      worker.addEventListener('statechange', offer);
      offer();
    };
    takeOver(registration.installing);
    takeOver(registration.waiting);
    registration.addEventListener('updatefound', () => takeOver(registration.installing));
  }).catch((error) => {
    console.warn('KAVRUN2: the browser does not keep the site for offline use:', error);
  });
}
