// The list of the files a web site's run made, kept in the site's directory, so
// that the next run removes the pages it no longer makes and nothing else: only
// names of the site's own forms are ever read from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace dorantek {

inline constexpr std::string_view kSiteManifest = ".dorantek-site";

// Whether `name` is one the site makes: index.html, site.css, site.js,
// new.html, new-<K>.html, area-<N>.html, area-<N>-<K>.html, search.html and
// the search index (search.json, search-words-<K>.txt, search-sets-<K>.txt,
// search-rows-<K>.txt, K from 0).
bool isSiteFileName(std::string_view name);

// The names the manifest in `directory` lists that are of the site's forms;
// none when there is no manifest or it cannot be read.
std::vector<std::string> readSiteManifest(FileSystem& fileSystem, const std::string& directory);

// The manifest's text for `names`: a first line naming it, then a name a line.
std::string siteManifestText(const std::vector<std::string>& names);

}  // namespace dorantek
