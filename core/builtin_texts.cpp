/*
 * Holds the fixed table of English texts, each paired with the key that names it, and offers two
 * ways in: the whole table as a read-only span, or one text looked up by its key. The table is a
 * constexpr array with static storage, so every view handed out, whether the span, an entry's key
 * and text, or a found text, points into memory that stays valid for the whole run and is never
 * copied. Lookups walk the table from the top, so their cost grows with its length, and a key that
 * is absent yields a fixed placeholder text instead of an empty one.
 */
#include "core/builtin_texts.h"

namespace {

// The English texts the program falls back on; every language file translates these keys.
// The spelling is the program's own and is kept as it is.
constexpr BuiltinText kBuiltinTexts[] = {
    // File-open dialog filter: description|patterns| pairs
    {u"FILE_TEMPLATE",
     u"Common Graphic Files (*.jpg;*.bmp;*.gif;*.png;*.ico;*.tif;*.tga;*.psd;*.pcx;*.wmf)|"
     u"*.jpg;*.bmp;*.gif;*.png;*.ico;*.tif;*.tga;*.psd;*.pcx;*.wmf|"
     u"Raw Images (*.mng;*.jng;*.nef;*.crw;*.cr2;*.dng;*.arw;*.erf;*.3fr;*.dcr;*.raw;*.x3f;"
     u"*.mef;*.raf;*.mrw;*.pef;*.sr2;*.orf;*.tiff)|"
     u"*.mng;*.jng;*.nef;*.crw;*.cr2;*.dng;*.arw;*.erf;*.3fr;*.dcr;*.raw;*.x3f;"
     u"*.mef;*.raf;*.mrw;*.pef;*.sr2;*.orf;*.tiff|"
     u"All Files (*.*)|"
     u"*.*|"},

    // Program identity, language and general
    {u"APP_NAME", u"Vantorell"},
    {u"APP_VER", u"3.2"},
    {u"APP_LANGUAGE", u"English"},
    {u"STATIC_LANGUAGE", u"Language"},
    {u"IDCANCEL", u"Cancel"},

    // Menus of the main dialog
    {u"MENU_FILE", u"&File"},
    {u"MENU_FILE_EXIT", u"&Exit"},
    {u"MENU_VIEW", u"&View"},
    {u"IDC_VIEW_THUMB", u"&Thumbnails"},
    {u"IDC_VIEW_LARGE", u"&Large Icons"},
    {u"IDC_VIEW_SMALL", u"&Small Icons"},
    {u"IDC_VIEW_LIST", u"L&ist"},
    {u"IDC_VIEW_REPORT", u"&Details"},
    {u"MENU_HELP", u"&Help"},
    {u"MENU_HELP_CONTACTS", u"&Contents"},
    {u"MENU_HELP_FEEDBACK", u"&Send feedback"},
    {u"MENU_HELP_ABOUT", u"&About"},

    // Main dialog captions and lines
    {u"IDC_ADD_FILES", u"Add F&ile(s)..."},
    {u"IDC_ADD_DIR", u"Add F&older..."},
    {u"IDC_ADD_DIR2", u"Add Folder..."},
    {u"IDC_REMOVE_SEL", u"Remove &Selected"},
    {u"IDC_REMOVE_ALL", u"Remove &All"},
    {u"IDC_STATIC_ROTATE", u"Rotate"},
    {u"IDC_CHECK_AUTO_ROTATE", u"Auto Rotate"},
    {u"IDC_GRAYSCALE", u"Grayscale Picture"},
    {u"IDC_NORMOLIZE", u"Normolize Colors"},
    {u"IDC_STATIC_CHANGES", u"(Changers will be applied to all images)"},
    {u"WATERMARS", u"Watermarks"},
    {u"IDC_STATIC_RESIZE", u"Resize Options"},
    {u"IDC_STATIC_WIDTH", u"New Width"},
    {u"IDC_STATIC_HEIGHT", u"New Height"},
    {u"PIXEL", u"Pixel"},
    {u"IDC_CHECK_FIXIMAGE", u"Maintain original aspect ratio"},
    {u"IDC_CHECK_HEIGHT", u"Predefined height"},
    {u"IDC_CHECK_SWITCHWH", u"Switch width and height to match long sides"},
    {u"IDC_CHECK_SMART_CROP", u"Smart cropping (result in exact width and height)"},
    {u"IDC_NOT_RESIZE_SMALL", u"Do not resize when original size is less then a new one"},
    {u"USE_CANVAS", u"Use Canvas Resize"},
    {u"IDC_STATIC_RENAME", u"Rename FIles"},
    {u"IDC_STATIC_FORMAT", u"Output Format"},
    {u"IDC_STATIC_DEST", u"Destinition"},
    {u"IDC_STATIC_DEST2", u"Destination"},
    {u"OVERWRITE_DIR", u"Overwrite original files"},
    {u"IDC_CHECK_STRUCTURED", u"Use folder structure in output folder"},
    {u"IDC_OPTIONS", u"Options"},
    {u"IDC_START", u"Start"},
    {u"IDC_STOP", u"Stop"},
    // Tooltips (and accessible names) of the icon buttons without a caption
    {u"TIP_ROTATE_RIGHT", u"Rotate clockwise"},
    {u"TIP_ROTATE_LEFT", u"Rotate counter-clockwise"},
    {u"TIP_MIRROR", u"Mirror"},
    {u"TIP_FLIP", u"Flip"},
    {u"TIP_ROTATE_ANGLE", u"Rotate by angle..."},
    {u"TIP_BROWSE", u"Browse for folder..."},
    {u"TIP_ALIGN_LEFT", u"Align left"},
    {u"TIP_ALIGN_CENTER", u"Center"},
    {u"TIP_ALIGN_RIGHT", u"Align right"},
    {u"IMAGES", u"Images count: %d"},
    {u"RECURSE", u"Recurse subfolders"},
    {u"RES_PREVIEW", u"Resized Image Preview"},

    // Output formats: three letters of the extension first, the extension after the first
    // and the last "."; FORMAT_ORIGINAL holds no "."
    {u"FORMAT_JPG", u"JPG (*.jpg) JPEG Bitmap"},
    {u"FORMAT_GIF", u"GIF (*.gif) CompuServe Bitmap"},
    {u"FORMAT_BMP", u"BMP (*.bmp) Windows Bitmap"},
    {u"FORMAT_PNG", u"PNG (*.png) Portable Network Graphics"},
    {u"FORMAT_PCX", u"PCX (*.pcx) PaintBrush"},
    {u"FORMAT_TIF", u"TIF (*.tif) TIFF Bitmap"},
    {u"FORMAT_TGA", u"TGA (*.tga) TARGA Image"},
    {u"FORMAT_ORIGINAL", u"Use the original format"},

    // Messages of a run and the existing-file prompt
    {u"ERR_NODEST", u"Please select destination folder!"},
    {u"ERR_NOFILES", u"Please Add File(s) before start!"},
    {u"WARING", u"Waring"},
    {u"FINISHED1", u"Finished!"},
    {u"FINISHED2", u"Do you want to open the destination folder?"},
    {u"FAILED_COUNT", u"Files that could not be converted: %d"},
    {u"FILE_EXISTS", u"File Exists"},
    {u"IDC_STATIC_EXISTS", u"The file below has already existed."},
    {u"IDC_STATIC_WOULDOVER", u"Would you like to overwrite it?"},
    {u"OVER", u"Overwirte"},
    {u"IDC_OVERALL", u"Overwirte All"},
    {u"IDC_REMAME", u"Rename"},
    {u"IDC_REMAMEALL", u"Rename All"},
    {u"SKIP", u"Skip"},
    {u"IDC_SKIPALL", u"Skip All"},

    // File list columns
    {u"NAME", u"Name"},
    {u"SIZE", u"Size"},
    {u"IMG_PROP", u"Image properties"},
    {u"PATH", u"Path"},

    // Output options dialog
    {u"IDC_STATIC_INTERPOLATION", u"Interpolation"},
    {u"INTERPOL1", u"Nearest neighbor"},
    {u"INTERPOL2", u"Bilinear (pixel corner)"},
    {u"INTERPOL3", u"BSpline (blur)"},
    {u"INTERPOL4", u"Bicubic (hard)"},
    {u"INTERPOL5", u"Bicubic (soft)"},
    {u"INTERPOL6", u"Lanzcos (sharp)"},
    {u"INTERPOL7", u"Box"},
    {u"INTERPOL8", u"Hermite"},
    {u"INTERPOL9", u"Hamming"},
    {u"INTERPOL10", u"Sinc"},
    {u"INTERPOL11", u"Blackman"},
    {u"INTERPOL12", u"Bessel"},
    {u"INTERPOL13", u"Gaussian"},
    {u"INTERPOL14", u"Quadratic"},
    {u"INTERPOL15", u"Mitchell"},
    {u"INTERPOL16", u"Catrom"},
    {u"INTERPOL17", u"Hanning"},
    {u"INTERPOL18", u"Power"},
    {u"IDC_STATIC_JPEG", u"JPEG Options"},
    {u"IDC_JPEG_QUALITY", u"JPEG Quality"},
    {u"IDC_RADIO_BASE", u"Baseline (Default)"},
    {u"IDC_RADIO_PRO", u"Progressive"},
    {u"IDC_OPTIMIZE", u"Optimize"},
    {u"IDC_STATIC_TIFF", u"TIFF Compression"},
    {u"IDC_RADIO2", u"Auto (Default)"},
    {u"IDC_RADIO3", u"None"},
    {u"IDC_STATIC_GIF", u"GIF Compression"},
    {u"IDC_RADIO9", u"LZW (Default)"},
    {u"IDC_RADIO10", u"None"},
    {u"IDC_RADIO11", u"RLE"},
    {u"IDC_STATIC_PNG", u"PNG Options"},
    {u"IDC_RADIO12", u"Non Interlanced (Default)"},
    {u"IDC_RADIO13", u"Interlanced"},
    {u"IDC_STATIC_XDPI", u"X Resolution (DPI)"},
    {u"IDC_STATIC_YDPI", u"Y Resolution (DPI)"},

    // Free-angle rotation dialog
    {u"ROTATE", u"Rotate"},
    {u"IDC_STATIC_ANGLE", u"Angle (Degrees)"},
    {u"IDC_STATIC_OWER_METHOD", u"Overflow method"},
    {u"OWERFLOW1", u"Background (or [0,0] color)"},
    {u"OWERFLOW2", u"Background (or Black color)"},
    {u"OWERFLOW3", u"Background (or White color)"},
    {u"OWERFLOW4", u"Wrap"},
    {u"OWERFLOW5", u"Repeat"},
    {u"OWERFLOW6", u"Mirror"},
    {u"OWERFLOW7", u"Transparent"},
    {u"IDC_CHECK_KEEP_SIZE", u"Keep original size"},

    // Canvas dialog
    {u"CANV_SIZE", u"Canvas Size"},
    {u"NEW_CANV_W", u"New Canvas Width"},
    {u"NEW_CANV_H", u"New Canvas Height"},
    {u"PICK_SIZE", u"Pick a Standard Size"},
    {u"BACK_COLOR", u"Background Color"},

    // Rename dialog
    {u"IDC_CHECK_PREFIX", u"Add prefix"},
    {u"IDC_CHECK_SUFFIX", u"Add suffix"},
    {u"IDC_STATIC_CASE", u"Case"},
    {u"OLDCASE", u"Don't change"},
    {u"LOWERCASE", u"lowercase"},
    {u"UPPERCASE", u"UPPERCASE"},
    {u"RENAME_BAD_PART", u"A prefix or suffix cannot contain \"/\" or a zero character."},

    // Watermark sheet
    {u"TEXT_WATERMARK", u"Text Watermark"},
    {u"LOGO_IMAGE", u"Logo Image"},
    {u"IDC_STATIC_WTEXT", u"Watermark Text"},
    {u"IDC_BUTTON_FONT", u"Font..."},
    {u"IDC_STATIC_TRANSPARENCY", u"Transparency"},
    {u"IDC_CHECK_BGCOLOR", u"Background Color"},
    {u"IDC_STATIC_POS", u"Position"},
    {u"IDC_STATIC_XY", u"X - Offset"},
    {u"IDC_STATIC_XY2", u"Y - Offset"},
    {u"CLEAR_TEXT_WATERMARK", u"Clear Watermark"},
    {u"CLEAR_LOGO_IMAGE", u"Clear Logo Image"},
    {u"TOP_LEFT", u"Top Left"},
    {u"TOP_CENTER", u"Top Center"},
    {u"TOP_RIGHT", u"Top Right"},
    {u"CENTER", u"Center"},
    {u"BOTTOM_LEFT", u"Bottom Left"},
    {u"BOTTOM_CENTER", u"Bottom Center"},
    {u"BOTTOM_RIGHT", u"Bottom Right"},
};

} // namespace

// Gives callers the entries in the order they are written above, with FILE_TEMPLATE first and
// BOTTOM_RIGHT last, so anything that walks the span sees that same order each time.
std::span<const BuiltinText> BuiltinTexts()
{
    // The array turns into a span over its full length, with no copy, because its size is known
    // here at compile time.
    return kBuiltinTexts;
}

// Walks the table from the first entry and returns the text of the first entry whose key matches
// exactly; if a key were written twice, only the earlier text could ever be returned. The key may
// arrive as Latin-1, UTF-8 or UTF-16, and the comparison below does not depend on which. For
// example, looking up "IDC_START" returns "Start", while "idc_start" matches no entry because the
// comparison is case-sensitive and so falls through to the placeholder.
QStringView FindBuiltinText(QAnyStringView key)
{
    for (const BuiltinText& entry : kBuiltinTexts) {
        // Compares the two strings by their characters, not by how they are stored, so an 8-bit
        // key written in the caller's code still matches the UTF-16 key held in the table.
        if (QAnyStringView::equal(entry.key, key))
            return entry.text;
    }
    // A key absent from the table gets this literal, and so does an empty key, because every key
    // in the table has text. Being a literal, it lives as long as the table, so callers may keep
    // the returned view just as they keep a found text.
    return u"Unknown";
}
