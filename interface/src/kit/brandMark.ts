// The brand mark: a gold cross on a 52 by 42 view box, as an SVG data address.
const BRAND_MARK_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 52 42">' +
  '<rect x="22" y="4" width="8" height="34" rx="4" fill="#FFCA08"/>' +
  '<rect x="10" y="15" width="32" height="8" rx="4" fill="#FFCA08"/>' +
  "</svg>";

export const brandMark = `data:image/svg+xml,${encodeURIComponent(BRAND_MARK_SVG)}`;
