#pragma once

// Makes assistive technology see the browse dialog's folder list and drive list through our
// own interfaces: a folder's row opens that folder when pressed, and the drive list is named by
// its accessible name rather than by the drive it shows. Installed once; the lists call it
// before anything can ask for their interfaces.
void installBrowseAccessibility();
