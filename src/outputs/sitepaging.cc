/*
 * Builds page names, leaving the number off page 1: area 7 gives area-7.html, then area-7-2.html.
 * isSiteFileName must accept the same forms, or readSiteManifest drops them.
 */
#include "outputs/sitepaging.h"

#include "core/textutil.h"

namespace dorantek {

std::string siteAreaPage(int area, std::uint64_t page) {
  std::string name = "area-";
  appendDecimal(name, area, 0);
  if (page > 1) {
    name.push_back('-');
    appendUnsignedDecimal(name, page, 0);
  }
  name.append(".html");
  return name;
}

std::string siteNewPage(std::uint64_t page) {
  std::string name = "new";
  if (page > 1) {
    name.push_back('-');
    appendUnsignedDecimal(name, page, 0);
  }
  name.append(".html");
  return name;
}

}  // namespace dorantek
