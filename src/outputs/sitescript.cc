/*
 * Builds the browser script that the site's pages share, with the board search held as one string
 * literal. In the browser each keystroke, submit or page link calls run(), which folds the typed
 * text into words and asks filesOf() for one bitmap a word, a bit for each file number. The
 * bitmaps are ANDed, the bits counted, and only the rows of the wanted page fetched and handed to
 * show(). Fetched texts, their split lines and the parsed index are kept as promises and shared by
 * later searches. The counter `asked` lets a slower, older search notice a newer one and drop its
 * result.
 */
#include "outputs/sitescript.h"

#include <string>

#include "outputs/pagestyle.h"

namespace dorantek {

namespace {

// The literal is raw, so backslash escapes reach the browser unchanged, and the script must not
// contain a closing parenthesis followed at once by a double quote, which would end it. In
// decode() a number is base 32, highest digit first, and digits of 32 or more say that another
// follows: "x5" is (33 - 32) * 32 + 5 = 37. Kind 'g' holds gaps, where 0 means the very next file;
// kind 'r' holds pairs of a gap and a length less one, so "r23" sets files 2 to 5; kind 'b' holds
// six files a character, lowest bit first.
constexpr std::string_view kSearchScript = R"(
(function () {
  var form = document.getElementById('search');
  var field = document.getElementById('search-words');
  var note = document.getElementById('search-note');
  if (!form || !field) return;
  form.hidden = false;
  if (location.protocol === 'file:') {
    field.disabled = true;
    form.querySelector('button').disabled = true;
    note.textContent = 'The search needs the site to be served by a web server: ' +
      'opened from a file, the browser does not let the page read its index.';
    return;
  }
  var results = document.getElementById('results');
  if (!results) return;
  var status = document.getElementById('search-status');
  var PAGE = 50;
  var DIGITS = '0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_';
  var value = new Int8Array(128);
  for (var d = 0; d < 64; d++) value[DIGITS.charCodeAt(d)] = d;
  var SPECIAL = {'\u00df': 'ss', '\u00e6': 'ae', '\u0153': 'oe', '\u00f8': 'o', '\u0192': 'f',
    '\u00aa': 'a', '\u00ba': 'o', '\u00b5': '\u03bc', '\u207f': 'n', '\u03c2': '\u03c3',
    '\u0131': 'i', '\u0111': 'd', '\u0142': 'l'};
  function words(text) {
    var folded = text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase()
      .replace(/[\u00df\u00e6\u0153\u00f8\u0192\u00aa\u00ba\u00b5\u207f\u03c2\u0131\u0111\u0142]/g,
        function (c) { return SPECIAL[c]; });
    var out = [];
    (folded.match(/[0-9a-z\u03b1\u03b3\u03c0\u03c3\u03bc\u03c4\u03c6\u03b8\u03c9\u03b4\u03b5]+/g) || [])
      .forEach(function (w) { if (w.length >= 2 && out.indexOf(w) < 0) out.push(w); });
    return out;
  }
  var fetched = {};
  function get(name) {
    if (!fetched[name]) {
      fetched[name] = fetch(name).then(function (r) {
        if (!r.ok) throw new Error(name + ': ' + r.status);
        return r.text();
      });
      fetched[name].catch(function () { delete fetched[name]; });
    }
    return fetched[name];
  }
  var lines = {};
  function linesOf(name) {
    if (!lines[name]) lines[name] = get(name).then(function (t) { return t.replace(/\n$/, '').split('\n'); });
    return lines[name];
  }
  var table = null;
  function index() {
    if (!table) table = get('search.json').then(JSON.parse);
    return table;
  }
  // Adds the files of a set (see the index's format) to the bitmap `bits`,
  // its numbers counted from `first`.
  function decode(text, at, bits, first) {
    var kind = text.charAt(at), i = at + 1, n = text.length, f, e;
    function num() {
      var v = 0, x;
      for (;;) {
        x = value[text.charCodeAt(i++)];
        if (x < 32) return v * 32 + x;
        v = v * 32 + (x - 32);
      }
    }
    if (kind === 'b') {
      for (var k = i; k < n; k++) {
        var x = value[text.charCodeAt(k)];
        for (var b = 0; x; b++, x >>= 1) {
          if (x & 1) { f = first + (k - i) * 6 + b; bits[f >>> 5] |= 1 << (f & 31); }
        }
      }
    } else if (kind === 'g') {
      f = 0;
      while (i < n) { f += num(); bits[(first + f) >>> 5] |= 1 << ((first + f) & 31); f++; }
    } else if (kind === 'r') {
      e = 0;
      while (i < n) {
        var start = e + num(), end = start + num() + 1;
        for (f = first + start; f < first + end; f++) bits[f >>> 5] |= 1 << (f & 31);
        e = end;
      }
    }
  }
  function keyOf(line) { var t = line.indexOf('\t'); return t < 0 ? line : line.slice(0, t); }
  // Adds the files of segment `seg` with a word that begins with `w` to `bits`.
  function segmentFiles(seg, w, bits) {
    if (Object.prototype.hasOwnProperty.call(seg.sets, w)) {
      return linesOf('search-sets-' + seg.sets[w] + '.txt').then(function (ls) {
        for (var i = 0; i < ls.length; i++) {
          if (keyOf(ls[i]) === w) { decode(ls[i], w.length + 1, bits, seg.first); break; }
        }
      });
    }
    var lo = 0, hi = seg.words.length;
    while (lo < hi) { var mid = (lo + hi) >> 1; if (seg.words[mid][0] < w) lo = mid + 1; else hi = mid; }
    function scan(s) {
      if (s >= seg.words.length) return Promise.resolve();
      return linesOf('search-words-' + seg.words[s][1] + '.txt').then(function (ls) {
        var a = 0, b = ls.length;
        while (a < b) { var m = (a + b) >> 1; if (keyOf(ls[m]) < w) a = m + 1; else b = m; }
        for (var i = a; i < ls.length; i++) {
          var key = keyOf(ls[i]);
          if (key.lastIndexOf(w, 0) !== 0) return;
          decode(ls[i], key.length + 1, bits, seg.first);
        }
        if (s + 1 < seg.words.length && seg.words[s + 1][0].lastIndexOf(w, 0) === 0) return scan(s + 1);
      });
    }
    return scan(Math.max(0, lo - 1));
  }
  // The files with a word that begins with `w`, from every segment.
  function filesOf(t, w) {
    var bits = new Uint32Array((t.files >>> 5) + 1);
    return Promise.all(t.segments.map(function (seg) { return segmentFiles(seg, w, bits); }))
      .then(function () { return bits; });
  }
  function pageName(area, page) { return 'area-' + area + (page > 1 ? '-' + page : '') + '.html'; }
  function cell(row, text, cls) {
    var td = document.createElement('td');
    if (cls) td.className = cls;
    if (text !== undefined) td.textContent = text;
    row.appendChild(td);
    return td;
  }
  function link(parent, href, text) {
    var a = document.createElement('a');
    a.href = href;
    a.textContent = text;
    parent.appendChild(a);
    return a;
  }
  var shown = null;
  function show(typed, list, count, page, t, rows) {
    if (shown) shown.remove();
    shown = document.createElement('div');
    var names = {}, bases = {};
    t.areas.forEach(function (a) { names[a[0]] = a[1]; bases[a[0]] = a[2]; });
    var pages = Math.max(1, Math.ceil(count / PAGE));
    status.textContent = count === 0 ? 'No file matches \u201c' + typed + '\u201d.' :
      (count === 1 ? '1 file matches' : count + ' files match') + ' \u201c' + typed + '\u201d' +
      (pages > 1 ? ', page ' + (page + 1) + ' of ' + pages : '') + '.';
    if (count === 0) { results.appendChild(shown); return; }
    var tableEl = document.createElement('table');
    tableEl.className = 'files results';
    var head = tableEl.createTHead().insertRow();
    ['Name', 'Size', 'Date', 'Area', 'Description'].forEach(function (h, i) {
      var th = document.createElement('th');
      th.scope = 'col';
      th.textContent = h;
      if (i === 1) th.className = 'num';
      head.appendChild(th);
    });
    var body = tableEl.createTBody();
    rows.forEach(function (r) {
      var f = r.split('\t');
      var tr = body.insertRow();
      tr.className = f[6] === '*' ? 'file new' : 'file';
      var at = pageName(f[0], +f[1]) + '#f' + f[2];
      var url = f[7] === '' ? '' : (f[7].charAt(0) === '=' ? bases[f[0]] + f[7].slice(1) : f[7]);
      link(cell(tr, undefined, 'name'), url || at, f[3]);
      cell(tr, f[4] + 'k', 'num');
      var date = cell(tr, undefined, 'date');
      var time = document.createElement('time');
      var d = f[5].split('-');
      time.dateTime = d[2] + '-' + d[0] + '-' + d[1];
      time.textContent = f[5];
      date.appendChild(time);
      if (f[6] === '*') {
        var mark = document.createElement('span');
        mark.className = 'mark';
        mark.title = 'new';
        mark.textContent = '*';
        date.appendChild(document.createTextNode(' '));
        date.appendChild(mark);
      }
      link(cell(tr, undefined, 'area'), at, names[f[0]]);
      cell(tr, f[8], 'desc');
    });
    shown.appendChild(tableEl);
    if (pages > 1) {
      var nav = document.createElement('nav');
      nav.className = 'pages';
      nav.setAttribute('aria-label', 'Pages of the results');
      [['First', 0], ['Previous', page - 1], ['Next', page + 1], ['Last', pages - 1]]
        .forEach(function (p) {
          if (p[1] < 0 || p[1] >= pages || p[1] === page) return;
          var a = link(nav, '?q=' + encodeURIComponent(typed) + '&p=' + (p[1] + 1), p[0]);
          a.addEventListener('click', function (e) { e.preventDefault(); run(p[1]); });
          nav.appendChild(document.createTextNode(' '));
        });
      shown.appendChild(nav);
    }
    results.appendChild(shown);
  }
  var asked = 0;
  function run(page) {
    var typed = field.value.trim();
    var ws = words(typed);
    var mine = ++asked;
    history.replaceState(null, '', typed === '' ? 'search.html' :
      '?q=' + encodeURIComponent(typed) + (page > 0 ? '&p=' + (page + 1) : ''));
    if (ws.length === 0) {
      if (shown) { shown.remove(); shown = null; }
      status.textContent = typed === '' ? 'Type a word or the start of one.' :
        'Type a word of two letters or more.';
      return;
    }
    index().then(function (t) {
      return Promise.all(ws.map(function (w) { return filesOf(t, w); })).then(function (sets) {
        if (mine !== asked) return;
        var all = sets[0];
        for (var s = 1; s < sets.length; s++) for (var i = 0; i < all.length; i++) all[i] &= sets[s][i];
        var count = 0;
        for (var j = 0; j < all.length; j++) {
          var v = all[j];
          v = v - ((v >>> 1) & 0x55555555);
          v = (v & 0x33333333) + ((v >>> 2) & 0x33333333);
          count += (((v + (v >>> 4)) & 0x0F0F0F0F) * 0x01010101) >>> 24;
        }
        var pages = Math.max(1, Math.ceil(count / PAGE));
        if (page >= pages) page = pages - 1;
        var list = [], skip = page * PAGE;
        for (var k = 0; k < all.length && list.length < PAGE; k++) {
          for (var x = all[k], b = 0; x; b++, x >>>= 1) {
            if (!(x & 1)) continue;
            if (skip > 0) { skip--; continue; }
            list.push(k * 32 + b);
            if (list.length === PAGE) break;
          }
        }
        return Promise.all(list.map(function (f) {
          return linesOf('search-rows-' + Math.floor(f / t.blockRows) + '.txt').then(function (ls) {
            return ls[f % t.blockRows];
          });
        })).then(function (rows) {
          if (mine === asked) show(typed, list, count, page, t, rows);
        });
      });
    }).catch(function () {
      if (mine === asked) status.textContent = 'The index of the search could not be read.';
    });
  }
  form.addEventListener('submit', function (e) { e.preventDefault(); run(0); });
  field.addEventListener('input', function () { run(0); });
  var params = new URLSearchParams(location.search);
  field.value = params.get('q') || '';
  run(Math.max(0, (parseInt(params.get('p'), 10) || 1) - 1));
})();
)";

}  // namespace

// One text can serve pages with and without the search, since the search part returns at once when
// the form or its field is absent, and goes no further than showing the form when the page has no
// results element. Page numbers count from 1 in the address and from 0 in the code. A page past
// the end becomes the last one: with 120 matches there are 3 pages, so `p=9` shows page index 2,
// after skipping 100 files. The element ids, index file names and row field order used here must
// change together with whatever writes them.
std::string_view siteScript() {
  // Joined on the first call and kept, so later calls do no work; the language makes that first
  // initialisation happen once even when threads call together. Both parts are turned into strings
  // because string views have no joining operator in the usual standards. The search goes after
  // the filter and keeps its names inside a function of its own, so its variables do not become
  // globals that could clash with the filter's. The line break that opens the search literal also
  // separates it from the last line of the filter.
  static const std::string script = std::string(filterScript()) + std::string(kSearchScript);
  // The view points into the static string, which is never changed after it is built, so callers
  // may keep it without copying until static objects are destroyed at exit. Returning a view of a
  // local, non-static string here would leave it dangling.
  return script;
}

}  // namespace dorantek
