'use strict';

const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  {
    ignores: ['node_modules/', 'build/', 'build-*/'],
  },
  js.configs.recommended,
  {
    // Packed pages and service page scripts run as classic scripts in the web view.
    files: ['ui/**/*.js', 'src/page_scripts/**/*.js', 'src/shell/**/*.js', 'tests/service/public/**/*.js'],
    languageOptions: {
      sourceType: 'script',
      globals: globals.browser,
    },
  },
  {
    files: ['tests/**/*.js', 'tools/**/*.js', 'bench/**/*.js', 'eslint.config.js'],
    languageOptions: {
      sourceType: 'commonjs',
      globals: globals.node,
    },
  },
  {
    // Page tests hand some of their functions to the browser to run in the page.
    files: ['tests/pages/**/*.js', 'tests/e2e/**/*.js', 'bench/page_scripts.js'],
    languageOptions: {
      globals: { ...globals.node, ...globals.browser },
    },
  },
  {
    files: ['tests/**/*.mjs', 'tools/**/*.mjs'],
    languageOptions: {
      sourceType: 'module',
      globals: globals.node,
    },
  },
];
