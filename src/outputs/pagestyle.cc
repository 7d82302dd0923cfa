/*
 * Keeps the stylesheet and the filter script as constants and hands out views of them, which stay
 * valid for the whole run of the program. Their class names and ids are a contract with the code
 * that writes the markup: a name changed on one side has to change on the other.
 */
#include "outputs/pagestyle.h"

namespace dorantek {

namespace {

// The media blocks stand after the general rules because, at equal specificity, the later rule
// wins; moved up, they would lose to the rules they adapt. Column widths go by position, so a new
// or reordered column in the file table needs them changed too.
constexpr std::string_view kStyle = R"(
*{box-sizing:border-box}
body{font-family:system-ui,sans-serif;margin:1rem auto;max-width:72rem;padding:0 1rem;color:#1b1b1b;background:#fff}
pre{font-family:"DejaVu Sans Mono",Consolas,monospace;line-height:1;overflow-x:auto;font-size:min(1em,calc((100vw - 2rem)/44))}
h1,h2,p{overflow-wrap:anywhere}
h1{margin:.5rem 0}
h2{margin:2rem 0 .25rem;border-bottom:3px double #888}
table{border-collapse:collapse;width:100%}
table.files{table-layout:fixed}
table.files th:nth-child(1){width:9em}table.files th:nth-child(2){width:5em}table.files th:nth-child(3){width:8em}
td{overflow-wrap:anywhere}
th,td{text-align:left;vertical-align:top;padding:.15rem .5rem}
thead th{border-bottom:1px solid #888}
tbody tr:nth-child(even){background:#f3f3f3}
td.num,th.num{text-align:right;white-space:nowrap}
td.name,td.date{white-space:nowrap;font-family:"DejaVu Sans Mono",Consolas,monospace}
tr.comment td{font-style:italic;background:#fff}
tr.blank td{height:.6rem;background:#fff}
tr.new td.name{font-weight:bold}
.mark{color:#b00;font-weight:bold}
td.lost{color:#b00}
table.summary{width:auto}
table.summary tfoot th,table.summary tfoot td{border-top:1px solid #888;font-weight:bold}
.tally{margin:.25rem 0 0 .5rem;color:#444}
.filter{margin:1rem 0}
input[type=search]{max-width:100%}
nav.pages{margin:.75rem 0;line-height:2}
nav.pages a,nav.pages span{padding:0 .3rem}
nav.pages [aria-current]{font-weight:bold}
@media (max-width:40rem){
body{padding:0 .5rem}
table.files,table.files tbody,table.files tr,table.files td{display:block;width:auto}
table.files thead{display:none}
table.files tr{padding:.3rem 0;border-bottom:1px solid #ccc}
table.files tr.blank{display:none}
table.files td{padding:.05rem .25rem}
table.files td.name,table.files td.num,table.files td.date,table.files td.lost{display:inline-block}
table.summary{width:100%}
}
@media (prefers-color-scheme:dark){body{color:#ddd;background:#181818}tbody tr:nth-child(even){background:#262626}tr.comment td,tr.blank td{background:#181818}a{color:#8cf}.tally{color:#aaa}}
@media print{body{color:#000;background:#fff;max-width:none}.filter,nav.pages{display:none}tbody tr:nth-child(even){background:none}a{color:inherit;text-decoration:none}pre{overflow:visible}}
)";

// Rows of any kind are matched, but a section stays only if a row of class "file" matches: a word
// found just in a comment hides the whole section. An empty word shows everything again, sections
// without files included.
constexpr std::string_view kScript = R"(
(function () {
  var box = document.getElementById('filter');
  var field = document.getElementById('filter-word');
  box.hidden = false;
  field.addEventListener('input', function () {
    var word = field.value.trim().toLowerCase();
    document.querySelectorAll('section.area').forEach(function (area) {
      var shown = 0;
      area.querySelectorAll('tbody tr').forEach(function (row) {
        var hit = word === '' || row.textContent.toLowerCase().indexOf(word) >= 0;
        row.hidden = !hit;
        if (hit && row.classList.contains('file')) shown++;
      });
      area.hidden = word !== '' && shown === 0;
    });
  });
})();
)";

}  // namespace

std::string_view pageStyle() { return kStyle; }

std::string_view filterScript() { return kScript; }

}  // namespace dorantek
