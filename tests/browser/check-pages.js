// Checks web pages as a caller's browser shows them: each page is served from
// 127.0.0.1, opened in the installed Chromium at 1280 and 390 pixels wide, in
// the light and the dark scheme, and checked with axe-core (WCAG 2.2 AA: every
// violation of serious or critical impact is a failure); its markup, as served
// and as the script leaves it, is checked with html-validate (every error is a
// failure). With --screenshots DIR, each page is also photographed there.
//
// node check-pages.js --tools DIR --browser PATH --root DIR [--screenshots DIR]
//                     PAGE...
// where PAGE is a path below the root, with a query if any
// ("web/search.html?q=chess").
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const { createRequire } = require('module');

function option(name) {
  const at = process.argv.indexOf(name);
  if (at < 0) return undefined;
  const value = process.argv[at + 1];
  process.argv.splice(at, 2);
  return value;
}
const tools = option('--tools');
const browserPath = option('--browser');
const root = path.resolve(option('--root'));
const screenshots = option('--screenshots');
const pages = process.argv.slice(2);
const need = createRequire(path.join(tools, 'package.json'));
const { chromium } = need('playwright-core');
const { HtmlValidate } = need('html-validate');
const axeSource = fs.readFileSync(need.resolve('axe-core/axe.min.js'), 'utf8');

const types = { '.html': 'text/html; charset=utf-8', '.css': 'text/css', '.js': 'text/javascript',
  '.json': 'application/json', '.txt': 'text/plain; charset=utf-8', '.xml': 'application/xml' };
const server = http.createServer((request, reply) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  const file = path.join(root, decodeURIComponent(url.pathname));
  if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    reply.writeHead(404);
    reply.end();
    return;
  }
  reply.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  reply.end(fs.readFileSync(file));
});

const validator = new HtmlValidate({ extends: ['html-validate:recommended'] });
// The browser writes a boolean attribute set by a script as hidden="": the
// serialisation's spelling, not the page's.
const validatorAfter = new HtmlValidate({
  extends: ['html-validate:recommended'],
  rules: { 'attribute-boolean-style': 'off' },
});
const failures = [];

async function validate(where, markup, after) {
  const report = await (after ? validatorAfter : validator).validateString(markup, where);
  for (const result of report.results) {
    for (const message of result.messages) {
      if (message.severity === 2) {
        failures.push(`${where}: html-validate ${message.ruleId} at ${message.line}:${message.column}: ${message.message}`);
      }
    }
  }
}

async function main() {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}/`;
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: browserPath, headless: true, args });
  let checked = 0;
  try {
    for (const page of pages) {
      const file = path.join(root, page.split('?')[0]);
      await validate(page + ' (as served)', fs.readFileSync(file, 'utf8'));
      for (const width of [1280, 390]) {
        for (const scheme of ['light', 'dark']) {
          const context = await browser.newContext({ viewport: { width, height: 900 }, colorScheme: scheme });
          const tab = await context.newPage();
          const errors = [];
          tab.on('pageerror', (e) => errors.push(String(e)));
          await tab.goto(base + page, { waitUntil: 'networkidle' });
          if (page.includes('search.html?')) {
            await tab.waitForFunction(() => !/JavaScript/.test(document.getElementById('search-status').textContent));
          }
          for (const e of errors) failures.push(`${page} ${width} ${scheme}: script error ${e}`);
          if (width === 1280 && scheme === 'light') {
            const markup = await tab.evaluate(() => '<!DOCTYPE html>\n' + document.documentElement.outerHTML);
            await validate(page + ' (after its script)', markup, true);
          }
          await tab.addScriptTag({ content: axeSource });
          const results = await tab.evaluate(async () => {
            const r = await window.axe.run(document, {
              runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'] },
            });
            return r.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length,
              target: v.nodes[0] && v.nodes[0].target.join(' '), summary: v.nodes[0] && v.nodes[0].failureSummary }));
          });
          for (const v of results) {
            if (v.impact === 'serious' || v.impact === 'critical') {
              failures.push(`${page} ${width}px ${scheme}: axe ${v.id} (${v.impact}) on ${v.nodes} node(s), first ${v.target}: ${v.summary}`);
            }
          }
          if (screenshots) {
            const name = page.replace(/[^A-Za-z0-9]+/g, '-').replace(/-+$/, '') + `-${width}-${scheme}.png`;
            await tab.screenshot({ path: path.join(screenshots, name), fullPage: false });
          }
          await context.close();
          checked++;
        }
      }
    }
  } finally {
    await browser.close();
    server.close();
  }
  for (const f of failures) console.log(f);
  console.log(`${checked} views of ${pages.length} pages checked, ${failures.length} failures`);
  process.exit(failures.length === 0 ? 0 : 1);
}

main().catch((e) => {
  console.log('check-pages: ' + (e && e.stack ? e.stack : e));
  process.exit(2);
});
