// Opening the operator's manual with the desktop's viewer.
#pragma once

// Where the missing-viewer box sends the operator for a PDF reader.
inline constexpr const char* pdfReaderDownloadAddress = "https://get.adobe.com/reader/";

// The manual below the start directory, so a file dialog's change of the
// current directory does not matter.
inline constexpr const char* helpDocumentPath = "/help/pxhelp.pdf";

void openHelpDocument();
