// Ids of the resources the installer carries in its own executable, shared by
// the resource script and the code that reads them back (FindResourceW).
#pragma once

// The product icon (16 to 256 pixels), for the windows and the executable.
#define IDI_PRODUCT_ICON 101

// The skin package: a zip of the windows' layouts and images, resource type
// "ZIPRES", handed to the window toolkit at start-up.
#define IDR_SKIN_PACKAGE 102

// The 7-Zip plug-in "7za.dll", resource type CUSTOM, stored deflated
// (archive::CarriedPlugin), written out unpacked before the component
// archives are extracted.
#define IDR_ARCHIVE_PLUGIN 103
