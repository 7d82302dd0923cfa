/*
 * Supplies the pages' style sheet, the class that sizes preformatted text, and the script of the
 * filter box. The style sheet is a fixed text followed by generated font-size rules for widths of
 * 8 to 160 columns in steps of 8. The class chosen for a text must name one of those rules, so the
 * step and the limit have to change in both places together.
 */
#include "outputs/pagestyle.h"

#include <algorithm>

namespace dorantek {

namespace {

// Order matters here: the media blocks repeat selectors of the general rules and win by coming
// later. Print stands after dark so that paper gets black on white even from a dark screen. The
// 72rem width and 1rem side padding of the body are also figures in the generated width rules.
constexpr std::string_view kStyle = R"(
:root{color-scheme:light dark}
*{box-sizing:border-box}
body{font-family:system-ui,sans-serif;margin:1rem auto;max-width:72rem;padding:0 1rem;color:#1b1b1b;background:#fff}
pre{font-family:"DejaVu Sans Mono",Consolas,monospace;line-height:1;overflow-x:auto;max-width:100%}
h1,h2,p{overflow-wrap:anywhere}
h1{margin:.5rem 0}
h2{margin:2rem 0 .25rem;border-bottom:3px double #888}
a{display:inline-block;min-width:24px;min-height:24px;line-height:24px}
table{border-collapse:collapse;width:100%}
table.files{table-layout:fixed}
table.files th:nth-child(1){width:9.5em}table.files th:nth-child(2){width:7em}table.files th:nth-child(3){width:8em}
table.results th:nth-child(4){width:12em}
td{overflow-wrap:anywhere}
th,td{text-align:left;vertical-align:top;padding:.15rem .5rem}
thead th{border-bottom:1px solid #888}
tbody tr:nth-child(even){background:#f3f3f3}
td.num,th.num{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}
td.name,td.date{white-space:nowrap;font-family:"DejaVu Sans Mono",Consolas,monospace}
td.desc,tr.comment td{font-family:"DejaVu Sans Mono",Consolas,monospace;white-space:pre-wrap;font-size:.9em;line-height:1.35}
tr.comment td{font-style:italic;background:#fff}
tr.blank td{height:.6rem;background:#fff}
tr.new td.name{font-weight:bold}
tr:target td,tr.target td{background:#fff3b0;outline:2px solid #8a6d00;outline-offset:-2px}
.mark{color:#b00;font-weight:bold}
td.lost{color:#b00}
table.summary{width:auto}
table.summary tfoot th,table.summary tfoot td{border-top:1px solid #888;font-weight:bold}
.tally{margin:.25rem 0 0 .5rem;color:#444}
.filter,form.search{margin:1rem 0}
.filter-none{margin:.5rem 0;font-weight:bold}
input,button{font:inherit;min-height:28px;max-width:100%}
nav.pages,nav.site{margin:.75rem 0;line-height:2}
nav.pages a,nav.pages span,nav.site a{padding:0 .3rem}
nav.pages [aria-current]{font-weight:bold}
nav.pages .of{padding-left:0;margin-right:.5rem}
@media (max-width:40rem){
body{padding:0 .5rem}
table.files,table.files tbody,table.files tr,table.files td{display:block;width:auto}
table.files thead{display:none}
table.files tr{padding:.3rem 0;border-bottom:1px solid #ccc}
table.files tr.blank{display:none}
table.files td{padding:.05rem .25rem}
table.files td.name,table.files td.num,table.files td.date,table.files td.lost,table.files td.area{display:inline-block}
table.summary{width:100%}
}
@media (prefers-color-scheme:dark){body{color:#ddd;background:#181818}tbody tr:nth-child(even){background:#262626}tr.comment td,tr.blank td{background:#181818}a{color:#8cf}a:visited{color:#c9a6ff}.tally{color:#aaa}.mark,td.lost{color:#ff8080}tr:target td,tr.target td{background:#4a3f00;outline-color:#ffd54a}table.files tr{border-color:#444}}
@media print{body{color:#000;background:#fff;max-width:none}.filter,nav.pages,form.search{display:none}tbody tr:nth-child(even){background:none}a{color:inherit;text-decoration:none}pre{overflow:visible}}
)";

// The sizes of the header's and footer's boxes, each by its columns: as large
// as fits the screen's width, at most the page's font, at least 10 pixels.
std::string widthRules() {
  std::string rules;
  // Must produce each width the class name can carry, from 8 up to and including 160.
  for (int columns = 8; columns <= 160; columns += 8) {
    // A column of the monospace font is 0.61 of its size at most.
    const int width = columns * 61;  // hundredths
    // The divisor is written from integers with two decimals. For 64 columns, 3904 gives "39" and
    // 4, and the added zero makes it 39.04 instead of 39.4.
    const int hundredths = width % 100;
    rules.append("pre.w").append(std::to_string(columns));
    // The 2rem is the body's padding on both sides. With a 16-pixel root font and 80 columns, a
    // 560-pixel screen gives 528 / 48.80, about 10.8 pixels; at 400 pixels the result of 7.5 is
    // raised to 10 and the text scrolls sideways.
    rules.append("{font-size:clamp(10px,calc((min(100vw,72rem) - 2rem)/");
    rules.append(std::to_string(width / 100)).append(".");
    rules.append(hundredths < 10 ? "0" : "").append(std::to_string(hundredths));
    rules.append("),1em)}\n");
  }
  return rules;
}

// The box is revealed by the script, so it can start hidden for readers without scripting. An
// empty word matches every row. Only rows of class "file" count towards an area's matches, so an
// area where just a comment matches is hidden, except the one holding the box itself. The message
// is built from text nodes, which keeps typed markup as plain text. The search link is added only
// if a visible search element exists and the page was not opened from disk.
constexpr std::string_view kScript = R"(
(function () {
  var box = document.getElementById('filter');
  var field = document.getElementById('filter-word');
  if (!box || !field) return;
  box.hidden = false;
  var none = document.createElement('p');
  none.className = 'filter-none';
  none.id = 'filter-none';
  none.setAttribute('role', 'status');
  box.parentNode.insertBefore(none, box.nextSibling);
  none.hidden = true;
  var what = box.getAttribute('data-what') || 'files';
  field.addEventListener('input', function () {
    var typed = field.value.trim();
    var word = typed.toLowerCase();
    var total = 0;
    document.querySelectorAll('section.area').forEach(function (area) {
      var shown = 0;
      area.querySelectorAll('tbody tr').forEach(function (row) {
        var hit = word === '' || row.textContent.toLowerCase().indexOf(word) >= 0;
        row.hidden = !hit;
        if (hit && row.classList.contains('file')) shown++;
      });
      total += shown;
      area.hidden = word !== '' && shown === 0 && !area.contains(box);
    });
    none.textContent = '';
    none.hidden = word === '' || total > 0;
    if (none.hidden) return;
    none.appendChild(document.createTextNode('No ' + what + ' on this page match \u201c' + typed + '\u201d.'));
    var search = document.getElementById('search');
    if (search && !search.hidden && location.protocol !== 'file:') {
      var link = document.createElement('a');
      link.href = 'search.html?q=' + encodeURIComponent(typed);
      link.textContent = 'Search the whole board';
      none.appendChild(document.createTextNode(' '));
      none.appendChild(link);
    }
  });
})();
)";

}  // namespace

// The text is built at the first call and kept for the rest of the program, which is what keeps
// the returned view valid.
std::string_view pageStyle() {
  static const std::string style = std::string(kStyle) + widthRules();
  return style;
}

std::string textWidthClass(const std::vector<std::string>& lines) {
  // Starting at 1 gives an empty text the class w8; from 0 it would be w0, which has no rule.
  std::size_t columns = 1;
  // Lengths are in bytes, which equal columns where each character takes one byte.
  for (const std::string& line : lines) columns = std::max(columns, line.size());
  // Rounds up to the next step: 80 stays 80, 81 becomes 88, and 200 is held at 160.
  const std::size_t rounded = std::min<std::size_t>(160, (columns + 7) / 8 * 8);
  std::string name = "w";
  name.append(std::to_string(rounded));
  return name;
}

// The script looks for its elements as soon as it runs and gives up if they are absent, so it has
// to run after the filter box has been parsed.
std::string_view filterScript() { return kScript; }

}  // namespace dorantek
