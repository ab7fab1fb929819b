// The SHA-256 of bytes in lower-case hex, as the web host writes a file's digest: how the kept run
// and a shared link tell whether a file is the one a run used.
export async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}
