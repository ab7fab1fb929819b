// The JavaScript checks of scripts/lint.sh: ESLint's recommended rules over every module of the
// page, its tests and the benchmark. Run from the top of the tree, this file named with --config;
// the file patterns are relative to the tree, so a new module is checked without a word here.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['**/node_modules/', 'build/', 'build-*/'] },
  js.configs.recommended,
  {
    files: ['**/*.js', '**/*.mjs'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module' },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
  },
  // The page runs in the browser.
  { files: ['web/**/*.js'], languageOptions: { globals: globals.browser } },
  // The tests and the benchmark run in node, and hand some of their functions to the page.
  {
    files: ['tests/web/**/*.js', 'bench/**/*.mjs'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
