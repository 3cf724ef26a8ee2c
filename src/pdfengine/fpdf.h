// FPDF-style interface to the PDF engine: opening and rendering documents, their text,
// and building new documents. Implemented on MuPDF; only the calls this program uses exist.
// All calls run on one thread. Handles are opaque; a null handle is the failure result.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int FPDF_BOOL;
typedef unsigned long FPDF_DWORD;
typedef const char* FPDF_STRING;
typedef const char* FPDF_BYTESTRING;
// UTF-16 code units, terminated by a zero unit.
typedef const unsigned short* FPDF_WIDESTRING;

typedef struct fpdf_document_t* FPDF_DOCUMENT;
typedef struct fpdf_page_t* FPDF_PAGE;
typedef struct fpdf_textpage_t* FPDF_TEXTPAGE;
typedef struct fpdf_bitmap_t* FPDF_BITMAP;
typedef struct fpdf_schhandle_t* FPDF_SCHHANDLE;
typedef struct fpdf_pageobject_t* FPDF_PAGEOBJECT;
typedef struct fpdf_font_t* FPDF_FONT;

// 2D affine matrix [a b c d e f]: x' = a*x + c*y + e, y' = b*x + d*y + f.
typedef struct {
    float a, b, c, d, e, f;
} FS_MATRIX;

// Rectangle in page space: left, top, right, bottom (y up, so top is above bottom).
typedef struct {
    float left, top, right, bottom;
} FS_RECTF;

// Sink for FPDF_SaveAsCopy. WriteBlock returns non-zero on success.
typedef struct FPDF_FILEWRITE_ {
    int version;
    int (*WriteBlock)(struct FPDF_FILEWRITE_* pThis, const void* pData, unsigned long size);
} FPDF_FILEWRITE;

// Render flags.
#define FPDF_ANNOT 0x01
#define FPDF_LCD_TEXT 0x02
#define FPDF_RENDER_FORCEHALFTONE 0x400

// Search flags.
#define FPDF_MATCHCASE 0x00000001
#define FPDF_MATCHWHOLEWORD 0x00000002

// Font program types for FPDFText_LoadFont.
#define FPDF_FONT_TYPE1 1
#define FPDF_FONT_TRUETYPE 2

// Path fill modes.
#define FPDF_FILLMODE_NONE 0
#define FPDF_FILLMODE_ALTERNATE 1
#define FPDF_FILLMODE_WINDING 2

// --- Library -------------------------------------------------------------------------------
void FPDF_InitLibrary(void);
void FPDF_DestroyLibrary(void);

// --- Documents and pages -------------------------------------------------------------------
// Opens a PDF file; null for a missing file, a non-PDF or one that needs a password.
FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING file_path, FPDF_BYTESTRING password);
// Why the last FPDF_LoadDocument failed: one of the codes below (FPDF_ERR_SUCCESS after a success).
#define FPDF_ERR_SUCCESS 0
#define FPDF_ERR_FILE 2      // missing, not a regular file, or unreadable
#define FPDF_ERR_FORMAT 3    // not a PDF, or damaged beyond repair
#define FPDF_ERR_PASSWORD 4  // needs a password that was not given
FPDF_DWORD FPDF_GetLastError(void);
void FPDF_CloseDocument(FPDF_DOCUMENT document);
int FPDF_GetPageCount(FPDF_DOCUMENT document);
FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
void FPDF_ClosePage(FPDF_PAGE page);
// Size in points after the page's own /Rotate and crop box.
double FPDF_GetPageWidth(FPDF_PAGE page);
double FPDF_GetPageHeight(FPDF_PAGE page);

// Maps page space (points, y up) to a device box (pixels, y down) at start (x, y) with the given
// size and rotation in clockwise quarter turns (0..3), rounded to the nearest pixel; and back.
FPDF_BOOL FPDF_PageToDevice(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate,
                            double page_x, double page_y, int* device_x, int* device_y);
FPDF_BOOL FPDF_DeviceToPage(FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y, int rotate,
                            int device_x, int device_y, double* page_x, double* page_y);

// --- Bitmaps and rendering -----------------------------------------------------------------
// A 32-bit B,G,R,A bitmap owned by the engine; null when the size is not positive or too large.
FPDF_BITMAP FPDFBitmap_Create(int width, int height, int alpha);
// Bitmap formats.
#define FPDFBitmap_BGRA 4

// A bitmap over the caller's buffer (B,G,R,A rows stride bytes apart), which must outlive it; without
// a buffer or in another format, as FPDFBitmap_Create. Null when the size does not fit the stride.
FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride);
// Fills a rectangle with colour 0xAARRGGBB.
FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color);
void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap);
int FPDFBitmap_GetStride(FPDF_BITMAP bitmap);
void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);
// Draws the page into the device box (start, size, rotation as for FPDF_PageToDevice), clipped to the bitmap.
void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                           int rotate, int flags);

// Drawing a page in several calls, so that the caller can do other work between them: the drawing
// pauses when the pause asks it to (after drawing at least one thing in each call) and goes on where
// it stopped at the next FPDF_RenderPage_Continue. One such drawing per page at a time; the bitmap
// must stay, unchanged by the caller, until FPDF_RenderPage_Close. Each call returns one of:
#define FPDF_RENDER_TOBECONTINUED 1  // paused: the bitmap shows what was drawn so far
#define FPDF_RENDER_DONE 2           // drawn whole (FPDF_GetRenderFailure says whether the page's
                                     // own drawing was cut short when it was read)
#define FPDF_RENDER_FAILED 3         // stopped for good: FPDF_GetRenderFailure says why
typedef struct IFSDK_PAUSE_ {
    int version;
    // Asked between drawing operations; non-zero to pause now.
    FPDF_BOOL (*NeedToPauseNow)(struct IFSDK_PAUSE_* pThis);
    void* user;
} IFSDK_PAUSE;
// As FPDF_RenderPageBitmap; a null pause never pauses.
int FPDF_RenderPageBitmap_Start(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                                int size_y, int rotate, int flags, IFSDK_PAUSE* pause);
// Goes on with the page's paused drawing; FPDF_RENDER_FAILED when none is paused.
int FPDF_RenderPage_Continue(FPDF_PAGE page, IFSDK_PAUSE* pause);
// Ends the page's drawing, paused or not; the bitmap is the caller's again.
void FPDF_RenderPage_Close(FPDF_PAGE page);

// --- Page budget ---------------------------------------------------------------------------
// Each page's text load and each drawing has a budget of operations (drawing calls, one per glyph
// of a text) and of work (processor time), and MuPDF as a whole a ceiling on the memory it holds,
// sized from the machine (its memory, and the address-space limit when one is set); a page whose
// work runs past one of them is stopped. Why a page's work fell short:
#define FPDF_PAGEWORK_DONE 0     // it did not
#define FPDF_PAGEWORK_BUDGET 1   // it asked for more operations or work than the page budget allows
#define FPDF_PAGEWORK_MEMORY 2   // it asked for more memory than a page or the engine may hold
#define FPDF_PAGEWORK_DAMAGED 3  // its contents cannot be read
// Why FPDFText_LoadPage gave no text page for the page; a page whose text failed is not read again.
int FPDFText_GetPageFailure(FPDF_PAGE page);
// Why the page's last drawing stopped before its end, or why the drawing it drew from was cut short
// when the page was read; FPDF_PAGEWORK_DONE while a drawing is paused.
int FPDF_GetRenderFailure(FPDF_PAGE page);
// Cost of the page's last text load or drawing (the last call of a drawing in several): operations
// counted, milliseconds, and the most bytes it held at once.
void FPDF_GetPageWork(FPDF_PAGE page, long* operations, long* milliseconds, size_t* bytes);
// Sets the budget: operations; processor milliseconds for reading a page (its text, or the drawing
// it records) and for a drawing over all its calls; bytes one page's work may hold, and the ceiling
// in bytes on all the engine holds. 0 gives a limit its default; the ceiling's is sized from the
// machine and a page may use all of it.
void FPDF_SetPageLimits(long operations, long read_milliseconds, long draw_milliseconds, size_t page_bytes,
                        size_t memory_bytes);
// The ceiling in force, and what MuPDF holds now (its cache included), in bytes.
size_t FPDF_GetMemoryCeiling(void);
size_t FPDF_GetMemoryHeld(void);

// --- Text pages ----------------------------------------------------------------------------
// Characters in reading order; each line after the first is preceded by CR LF with empty boxes.
FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page);
void FPDFText_ClosePage(FPDF_TEXTPAGE text_page);
int FPDFText_CountChars(FPDF_TEXTPAGE text_page);
unsigned int FPDFText_GetUnicode(FPDF_TEXTPAGE text_page, int index);
// Box of one character in page space.
FPDF_BOOL FPDFText_GetCharBox(FPDF_TEXTPAGE text_page, int index, double* left, double* right, double* bottom,
                              double* top);
// Index of the character whose box (grown by the tolerances) holds the point; -1 for none, -3 on error.
int FPDFText_GetCharIndexAtPos(FPDF_TEXTPAGE text_page, double x, double y, double xTolerance, double yTolerance);
// Writes count characters from start_index as UTF-16 plus a terminating zero; returns units written
// including the terminator. result must hold count + 1 units.
int FPDFText_GetText(FPDF_TEXTPAGE text_page, int start_index, int count, unsigned short* result);
// Splits a character range into rectangles, one per line run; count -1 means to the end.
int FPDFText_CountRects(FPDF_TEXTPAGE text_page, int start_index, int count);
FPDF_BOOL FPDFText_GetRect(FPDF_TEXTPAGE text_page, int rect_index, double* left, double* top, double* right,
                           double* bottom);

// Case-insensitive unless FPDF_MATCHCASE; a blank in the query matches any run of blanks and line breaks.
FPDF_SCHHANDLE FPDFText_FindStart(FPDF_TEXTPAGE text_page, FPDF_WIDESTRING findwhat, unsigned long flags,
                                  int start_index);
FPDF_BOOL FPDFText_FindNext(FPDF_SCHHANDLE handle);
int FPDFText_GetSchResultIndex(FPDF_SCHHANDLE handle);
int FPDFText_GetSchCount(FPDF_SCHHANDLE handle);
void FPDFText_FindClose(FPDF_SCHHANDLE handle);

// --- Building documents --------------------------------------------------------------------
FPDF_DOCUMENT FPDF_CreateNewDocument(void);
// Inserts a page of the given size in points at min(page_index, page count); null for a size that
// is not positive, not finite or beyond 2,147,483,647 (the largest integer a PDF reader holds).
FPDF_PAGE FPDFPage_New(FPDF_DOCUMENT document, int page_index, double width, double height);
// A path object starting at (x, y); owned by the page once inserted.
FPDF_PAGEOBJECT FPDFPageObj_CreateNewPath(float x, float y);
FPDF_BOOL FPDFPath_LineTo(FPDF_PAGEOBJECT path, float x, float y);
FPDF_BOOL FPDFPath_Close(FPDF_PAGEOBJECT path);
FPDF_BOOL FPDFPath_SetDrawMode(FPDF_PAGEOBJECT path, int fillmode, FPDF_BOOL stroke);
FPDF_BOOL FPDFPageObj_SetStrokeColor(FPDF_PAGEOBJECT page_object, unsigned int R, unsigned int G, unsigned int B,
                                     unsigned int A);
FPDF_BOOL FPDFPageObj_SetFillColor(FPDF_PAGEOBJECT page_object, unsigned int R, unsigned int G, unsigned int B,
                                   unsigned int A);
FPDF_BOOL FPDFPageObj_SetStrokeWidth(FPDF_PAGEOBJECT page_object, float width);
// One of the 14 standard fonts by name (e.g. "Helvetica"); owned by the document.
FPDF_FONT FPDFText_LoadStandardFont(FPDF_DOCUMENT document, FPDF_BYTESTRING font);
// Embeds a font program, copied from data: FPDF_FONT_TRUETYPE takes TrueType and OpenType (TrueType or
// CFF outlines) and only as a CID font (cid true). Texts in it are written as two-byte glyph codes;
// at save the font gets the widths and the ToUnicode map of the characters drawn, so readers
// extract exactly those characters. Embedded whole: the caller subsets it. Owned by the document;
// null for other types, data that is no font, or failure.
FPDF_FONT FPDFText_LoadFont(FPDF_DOCUMENT document, const uint8_t* data, uint32_t size, int font_type, FPDF_BOOL cid);
// Advance in points of a character (its Unicode value) drawn in the font at font_size: 0 in a standard
// font for a character WinAnsi lacks (it is not drawn), the .notdef glyph's in an embedded font that
// lacks it. False when the font cannot be measured.
FPDF_BOOL FPDFFont_GetGlyphWidth(FPDF_FONT font, uint32_t glyph, float font_size, float* width);
FPDF_PAGEOBJECT FPDFPageObj_CreateTextObj(FPDF_DOCUMENT document, FPDF_FONT font, float font_size);
// A standard font writes each character that WinAnsi encodes as that byte and drops the others; an
// embedded font writes every character as its glyph's code (.notdef for one it lacks).
FPDF_BOOL FPDFText_SetText(FPDF_PAGEOBJECT text_object, FPDF_WIDESTRING text);
FPDF_BOOL FPDFPageObj_SetMatrix(FPDF_PAGEOBJECT page_object, const FS_MATRIX* matrix);
void FPDFPage_InsertObject(FPDF_PAGE page, FPDF_PAGEOBJECT page_object);
// Writes the page's objects into its content stream.
FPDF_BOOL FPDFPage_GenerateContent(FPDF_PAGE page);
// Saves a complete file through the sink; flags are accepted and ignored.
FPDF_BOOL FPDF_SaveAsCopy(FPDF_DOCUMENT document, FPDF_FILEWRITE* pFileWrite, FPDF_DWORD flags);

}  // extern "C"
