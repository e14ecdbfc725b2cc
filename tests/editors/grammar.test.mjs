// The VS Code grammar, tokenized by the TextMate engine VS Code uses: every
// line of the demo game takes the scope of what kem makes of it, and the
// traps that kem reads as text or a note are marked invalid.
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import test from 'node:test';

const require = createRequire(import.meta.url);
const textmate = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const source = process.env.KEM_SOURCE_DIR;
const wasm = readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer;
await oniguruma.loadWASM(wasm);
const registry = new textmate.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
    createOnigString: (s) => new oniguruma.OnigString(s),
  }),
  loadGrammar: async () =>
    textmate.parseRawGrammar(
      readFileSync(join(source, 'editors/vscode/syntaxes/kem.tmLanguage.json'), 'utf8'),
      'kem.tmLanguage.json',
    ),
});
const grammar = await registry.loadGrammar('source.kem');

// Each line's tokens as [text, innermost scope].
function tokenize(text) {
  let stack = textmate.INITIAL;
  return text.split('\n').map((line) => {
    const result = grammar.tokenizeLine(line, stack);
    stack = result.ruleStack;
    return result.tokens.map((t) => [line.slice(t.startIndex, t.endIndex), t.scopes.at(-1)]);
  });
}

function scopeOf(lines, row, text) {
  const token = lines[row].find(([t]) => t.includes(text));
  assert.ok(token, `line ${row + 1} has no token "${text}": ${JSON.stringify(lines[row])}`);
  return token[1];
}

test('every directive of the demo is coloured as kem reads it', () => {
  const folder = join(source, 'demo/game');
  let directives = 0;
  for (const name of readdirSync(folder).filter((n) => n.endsWith('.kem'))) {
    const text = readFileSync(join(folder, name), 'utf8');
    const lines = tokenize(text);
    let inDesc = false;
    text.split('\n').forEach((line, row) => {
      const word = line.trimStart().split(/[ \t]/)[0];
      if (inDesc) {
        if (/^[ \t]*\.dend[ \t]*$/.test(line)) {
          inDesc = false;
        }
        return;
      }
      if (/^\.(name|desc|list|opt|loop|lend|tpo|set|go|break|exit|die|win|if|elif|else|fi)$/.test(word)) {
        directives += 1;
        const scope = scopeOf(lines, row, word);
        assert.match(scope, /^keyword\./, `${name}:${row + 1} ${word}: ${scope}`);
      } else if (line.trim() !== '') {
        assert.match(lines[row][0][1], /^comment\./, `${name}:${row + 1} is a note`);
      }
      if (word === '.desc') {
        inDesc = true;
      }
    });
  }
  assert.ok(directives > 50, `only ${directives} directives in the demo`);
});

test('names, labels, variables, maps and descriptions', () => {
  const lines = tokenize(
    '.name Hall\n.desc\nA dark hall.\n.dend\n.list\n.opt Light the lamp\n.set lamp 1\n.go cellar\n' +
      '.tpo\n.lend\n.if lamp=1&oil\n.fi\n',
  );
  assert.equal(scopeOf(lines, 0, 'Hall'), 'entity.name.section.kem');
  assert.equal(scopeOf(lines, 2, 'A dark hall.'), 'string.unquoted.description.kem');
  assert.equal(scopeOf(lines, 5, 'Light'), 'string.unquoted.label.kem');
  assert.equal(scopeOf(lines, 6, 'lamp'), 'variable.other.kem');
  assert.equal(scopeOf(lines, 6, '1'), 'constant.numeric.kem');
  assert.equal(scopeOf(lines, 7, 'cellar'), 'entity.name.type.map.kem');
  assert.equal(scopeOf(lines, 10, '.if'), 'keyword.control.conditional.kem');
  assert.equal(scopeOf(lines, 10, 'oil'), 'variable.other.kem');
});

test('traps: what looks like a directive and is not read as one', () => {
  const cases = [
    ['.else with a blank', '.if a\n.else \n.fi\n', 1, '.else', /^invalid\./],
    ['.dend with words', '.desc\n.dend here\n.dend\n', 1, '.dend here', /^invalid\./],
    ['.go in a description', '.desc\n.go cellar\n.dend\n', 1, '.go cellar', /^invalid\./],
    ['.win with words', '.win now\n', 0, '.win', /^invalid\./],
    ['a misspelt directive', '.lsit\n', 0, '.lsit', /^invalid\./],
    ['.if in a note still acts', 'Note: .if lamp\n', 0, '.if', /^keyword\.control/],
    ['.if in a description still acts', '.desc\n.if lamp\n.dend\n', 1, '.if', /^keyword\.control/],
  ];
  for (const [name, text, row, token, scope] of cases) {
    assert.match(scopeOf(tokenize(text), row, token), scope, name);
  }
});
