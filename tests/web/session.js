// A whole session in steps, as a replay script: set-up (with Backspace and Esc), drawing, the
// colour chooser, every tool of the Special Menu, a region save, a full-screen save and its
// restart, both loads and the quit. The spray's clock readings are given, so that both hosts
// spray the same dots.
export const SESSION = [
  ['set-up', '30{Backspace}00\n150\n1x{Esc}15\n9\n0\nn\n'],
  ['drawing', '4444466666888882222'],
  ['the chooser', 'cnnny66666'],
  ['circle', 's8888c12\n30\n'],
  ['fill', 'p12\n4\n'],
  ['line', 'l99999999kl\n14\n'],
  ['box and undo', '3333333333kb\n10\nu'],
  ['spray', '{Clock:36000.25}s14\ny1111{Clock:36001.5}y66666666{Clock:45000.5}y'],
  ['region save', 'n3333333333333333mbflower\n'],
  ['full-screen save and restart', 'fpicture\n'],
  ['partial load', '300\n150\n15\n2\n0\ny\npflower\n30\n20\n'],
  ['second full-screen save', '3333sfpicture\n'],
  ['full-screen load', '300\n150\n15\n9\n0\ny\nfpicture\n1111cny'],
  ['quit', 'qy\n'],
];

// The replay items of a script, one at a time: a character, a named key "{Name}", or a clock
// reading "{Clock:…}".
export function scriptItems(script) {
  const items = [];
  for (let at = 0; at < script.length;) {
    if (script[at] === '{' && script[at + 1] !== '{') {
      const end = script.indexOf('}', at);
      items.push(script.slice(at, end + 1));
      at = end + 1;
    } else {
      items.push(script[at] === '{' ? '{{' : script[at]);
      at += script[at] === '{' ? 2 : 1;
    }
  }
  return items;
}
