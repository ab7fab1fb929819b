// Files the page hands to the user's downloads, each made into an address only when it is asked
// for and given up again soon after.
const KEEP_MS = 10000;

function blobUrl(bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  setTimeout(() => URL.revokeObjectURL(url), KEEP_MS);
  return url;
}

// Downloads bytes as a file of the given name.
export function download(name, bytes, type = 'application/octet-stream') {
  const link = document.createElement('a');
  link.href = blobUrl(bytes, type);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
}

// A link that downloads read()'s bytes as the file name: it reads them when it is followed (by a
// click of any button, or the browser's menu for links), so that showing it costs nothing.
export function downloadLink(name, text, read) {
  const link = document.createElement('a');
  link.href = '#';
  link.download = name;
  link.textContent = text;
  const arm = () => {
    link.href = blobUrl(read(), 'application/octet-stream');
  };
  for (const event of ['click', 'auxclick', 'contextmenu']) link.addEventListener(event, arm);
  return link;
}
