// The gate device: hands MuPDF's device calls on to one device or two, each call as its gate admits
// it. The page budget counts and stops a page's reading through it, and a drawing in several calls
// skips and pauses through it.
#include <algorithm>

#include "engine_internal.h"

namespace {

using pdfengine::DeviceCall;

struct GateDevice {
    fz_device super;
    fz_device* a;
    fz_device* b;  // may be null
    pdfengine::AdmitCall admit;
    void* gate;
    pdfengine::BeforeImage beforeImage;  // may be null
};

GateDevice* Gate(fz_device* dev) { return reinterpret_cast<GateDevice*>(dev); }

// Hands a call on to each device when the gate admits it; whether it did.
template <class Call>
bool Pass(fz_device* dev, DeviceCall kind, long operations, Call call) {
    GateDevice* gate = Gate(dev);
    if (!gate->admit(gate->gate, kind, operations)) return false;
    call(gate->a);
    if (gate->b) call(gate->b);
    return true;
}

// Pass for a call that draws an image.
template <class Call>
void PassImage(fz_context* ctx, fz_device* dev, DeviceCall kind, fz_image* image, fz_matrix ctm, Call call) {
    GateDevice* gate = Gate(dev);
    if (!gate->admit(gate->gate, kind, 1)) return;
    if (gate->beforeImage) gate->beforeImage(gate->gate, ctx, image, ctm);
    call(gate->a);
    if (gate->b) call(gate->b);
}

long Glyphs(const fz_text* text) {
    long glyphs = 0;
    for (const fz_text_span* span = text ? text->head : nullptr; span; span = span->next) glyphs += span->len;
    return std::max(glyphs, 1L);
}

// A text is one node of a display list, and a run can only stop between nodes: a text of more glyphs
// than any real one (a page's text object may hold millions) is handed on in pieces of this many.
constexpr int kGlyphsPerPiece = 100000;
// Lets go of the room for glyphs that the text's spans do not hold: MuPDF grows a text by 36 glyphs at
// a time, and a display list keeps every text it is given, so a page of a million one-glyph texts
// held 600 MB, nearly all of it room for glyphs never shown. The interpreter hands a text on once it
// is complete and never adds to it afterwards, so the text given to a device may be trimmed too. May
// throw (MuPDF).
void Trim(fz_context* ctx, const fz_text* text) {
    for (fz_text_span* span = text ? text->head : nullptr; span; span = span->next) {
        if (span->len <= 0 || span->cap == span->len) continue;
        span->items = fz_realloc_array(ctx, span->items, span->len, fz_text_item);
        span->cap = span->len;
    }
}

// Calls draw with the text, trimmed, or with pieces of it in order when it is longer than
// kGlyphsPerPiece, until draw returns false. May throw (MuPDF).
template <class Draw>
void InPieces(fz_context* ctx, const fz_text* text, Draw draw) {
    if (Glyphs(text) <= kGlyphsPerPiece) {
        Trim(ctx, text);
        draw(text);
        return;
    }
    fz_text* piece = nullptr;
    bool going = true;
    fz_var(piece);
    fz_var(going);
    fz_try(ctx) {
        for (const fz_text_span* span = text->head; going && span; span = span->next) {
            for (int i = 0; going && i < span->len; ++i) {
                if (!piece) piece = fz_new_text(ctx);
                const fz_text_item& item = span->items[i];
                fz_matrix trm = span->trm;
                trm.e = item.x;
                trm.f = item.y;
                fz_show_glyph(ctx, piece, span->font, trm, item.gid, item.ucs, int(span->wmode), int(span->bidi_level),
                              fz_bidi_direction(span->markup_dir), fz_text_language(span->language));
                if (Glyphs(piece) >= kGlyphsPerPiece) {
                    Trim(ctx, piece);
                    going = draw(piece);
                    fz_drop_text(ctx, piece);
                    piece = nullptr;
                }
            }
        }
        if (piece && going) {
            Trim(ctx, piece);
            draw(piece);
        }
    }
    fz_always(ctx) { fz_drop_text(ctx, piece); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void GateClose(fz_context* ctx, fz_device* dev) {
    Pass(dev, DeviceCall::Other, 0, [&](fz_device* d) { fz_close_device(ctx, d); });
}
void GateFillPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_colorspace* cs,
                  const float* color, float alpha, fz_color_params params) {
    Pass(dev, DeviceCall::Paint, 1,
         [&](fz_device* d) { fz_fill_path(ctx, d, path, evenOdd, ctm, cs, color, alpha, params); });
}
void GateStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                    fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    Pass(dev, DeviceCall::Paint, 1,
         [&](fz_device* d) { fz_stroke_path(ctx, d, path, stroke, ctm, cs, color, alpha, params); });
}
void GateClipPath(fz_context* ctx, fz_device* dev, const fz_path* path, int evenOdd, fz_matrix ctm, fz_rect scissor) {
    Pass(dev, DeviceCall::Clip, 1, [&](fz_device* d) { fz_clip_path(ctx, d, path, evenOdd, ctm, scissor); });
}
void GateClipStrokePath(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                        fz_matrix ctm, fz_rect scissor) {
    Pass(dev, DeviceCall::Clip, 1, [&](fz_device* d) { fz_clip_stroke_path(ctx, d, path, stroke, ctm, scissor); });
}
void GateFillText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                  const float* color, float alpha, fz_color_params params) {
    InPieces(ctx, text, [&](const fz_text* piece) {
        return Pass(dev, DeviceCall::Paint, Glyphs(piece),
                    [&](fz_device* d) { fz_fill_text(ctx, d, piece, ctm, cs, color, alpha, params); });
    });
}
void GateStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                    fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    InPieces(ctx, text, [&](const fz_text* piece) {
        return Pass(dev, DeviceCall::Paint, Glyphs(piece),
                    [&](fz_device* d) { fz_stroke_text(ctx, d, piece, stroke, ctm, cs, color, alpha, params); });
    });
}
// A clip is one call, whatever its text holds: handed on whole, so that its pop matches it.
void GateClipText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect scissor) {
    Trim(ctx, text);
    Pass(dev, DeviceCall::Clip, Glyphs(text), [&](fz_device* d) { fz_clip_text(ctx, d, text, ctm, scissor); });
}
void GateClipStrokeText(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state* stroke,
                        fz_matrix ctm, fz_rect scissor) {
    Trim(ctx, text);
    Pass(dev, DeviceCall::Clip, Glyphs(text),
         [&](fz_device* d) { fz_clip_stroke_text(ctx, d, text, stroke, ctm, scissor); });
}
// Invisible text draws nothing but is text all the same.
void GateIgnoreText(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    InPieces(ctx, text, [&](const fz_text* piece) {
        return Pass(dev, DeviceCall::Paint, Glyphs(piece), [&](fz_device* d) { fz_ignore_text(ctx, d, piece, ctm); });
    });
}
void GateFillShade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float alpha,
                   fz_color_params params) {
    Pass(dev, DeviceCall::Paint, 1, [&](fz_device* d) { fz_fill_shade(ctx, d, shade, ctm, alpha, params); });
}
void GateFillImage(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                   fz_color_params params) {
    PassImage(ctx, dev, DeviceCall::Paint, image, ctm,
              [&](fz_device* d) { fz_fill_image(ctx, d, image, ctm, alpha, params); });
}
void GateFillImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace* cs,
                       const float* color, float alpha, fz_color_params params) {
    PassImage(ctx, dev, DeviceCall::Paint, image, ctm,
              [&](fz_device* d) { fz_fill_image_mask(ctx, d, image, ctm, cs, color, alpha, params); });
}
void GateClipImageMask(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, fz_rect scissor) {
    PassImage(ctx, dev, DeviceCall::Clip, image, ctm,
              [&](fz_device* d) { fz_clip_image_mask(ctx, d, image, ctm, scissor); });
}
void GatePopClip(fz_context* ctx, fz_device* dev) {
    Pass(dev, DeviceCall::PopClip, 1, [&](fz_device* d) { fz_pop_clip(ctx, d); });
}
void GateBeginMask(fz_context* ctx, fz_device* dev, fz_rect area, int luminosity, fz_colorspace* cs, const float* bc,
                   fz_color_params params) {
    Pass(dev, DeviceCall::BeginMask, 1,
         [&](fz_device* d) { fz_begin_mask(ctx, d, area, luminosity, cs, bc, params); });
}
void GateEndMask(fz_context* ctx, fz_device* dev) {
    Pass(dev, DeviceCall::EndMask, 1, [&](fz_device* d) { fz_end_mask(ctx, d); });
}
void GateBeginGroup(fz_context* ctx, fz_device* dev, fz_rect area, fz_colorspace* cs, int isolated, int knockout,
                    int blendmode, float alpha) {
    Pass(dev, DeviceCall::BeginGroup, 1,
         [&](fz_device* d) { fz_begin_group(ctx, d, area, cs, isolated, knockout, blendmode, alpha); });
}
void GateEndGroup(fz_context* ctx, fz_device* dev) {
    Pass(dev, DeviceCall::EndGroup, 1, [&](fz_device* d) { fz_end_group(ctx, d); });
}
// Non-zero lets the caller skip a tile's contents, which only a device holding the tile already may
// ask for; with two devices both must hold it.
int GateBeginTile(fz_context* ctx, fz_device* dev, fz_rect area, fz_rect view, float xstep, float ystep, fz_matrix ctm,
                  int id) {
    int cached = 1;
    const bool passed = Pass(dev, DeviceCall::BeginTile, 1, [&](fz_device* d) {
        cached = fz_begin_tile_id(ctx, d, area, view, xstep, ystep, ctm, id) && cached;
    });
    return passed && cached;
}
void GateEndTile(fz_context* ctx, fz_device* dev) {
    Pass(dev, DeviceCall::EndTile, 1, [&](fz_device* d) { fz_end_tile(ctx, d); });
}
void GateRenderFlags(fz_context* ctx, fz_device* dev, int set, int clear) {
    Pass(dev, DeviceCall::Other, 0, [&](fz_device* d) { fz_render_flags(ctx, d, set, clear); });
}
void GateDefaultColorspaces(fz_context* ctx, fz_device* dev, fz_default_colorspaces* cs) {
    Pass(dev, DeviceCall::Other, 0, [&](fz_device* d) { fz_set_default_colorspaces(ctx, d, cs); });
}
void GateBeginLayer(fz_context* ctx, fz_device* dev, const char* name) {
    Pass(dev, DeviceCall::Other, 1, [&](fz_device* d) { fz_begin_layer(ctx, d, name); });
}
void GateEndLayer(fz_context* ctx, fz_device* dev) {
    Pass(dev, DeviceCall::Other, 1, [&](fz_device* d) { fz_end_layer(ctx, d); });
}

}  // namespace

namespace pdfengine {

fz_device* NewGateDevice(fz_context* ctx, fz_device* a, fz_device* b, AdmitCall admit, void* gate,
                         BeforeImage beforeImage) {
    GateDevice* device = fz_new_derived_device(ctx, GateDevice);
    device->a = a;
    device->b = b;
    device->admit = admit;
    device->gate = gate;
    device->beforeImage = beforeImage;
    fz_device* dev = &device->super;
    dev->hints = a->hints;
    dev->close_device = GateClose;
    dev->fill_path = GateFillPath;
    dev->stroke_path = GateStrokePath;
    dev->clip_path = GateClipPath;
    dev->clip_stroke_path = GateClipStrokePath;
    dev->fill_text = GateFillText;
    dev->stroke_text = GateStrokeText;
    dev->clip_text = GateClipText;
    dev->clip_stroke_text = GateClipStrokeText;
    dev->ignore_text = GateIgnoreText;
    dev->fill_shade = GateFillShade;
    dev->fill_image = GateFillImage;
    dev->fill_image_mask = GateFillImageMask;
    dev->clip_image_mask = GateClipImageMask;
    dev->pop_clip = GatePopClip;
    dev->begin_mask = GateBeginMask;
    dev->end_mask = GateEndMask;
    dev->begin_group = GateBeginGroup;
    dev->end_group = GateEndGroup;
    dev->begin_tile = GateBeginTile;
    dev->end_tile = GateEndTile;
    dev->render_flags = GateRenderFlags;
    dev->set_default_colorspaces = GateDefaultColorspaces;
    dev->begin_layer = GateBeginLayer;
    dev->end_layer = GateEndLayer;
    return dev;
}

}  // namespace pdfengine
