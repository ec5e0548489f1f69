/*
 * Turns a PNG kept as an RCDATA resource into an icon of a requested square size. GlyphIcon picks
 * which resource to use, DecodedPixels passes its bytes through the imaging component (a stream
 * over the resource memory, a decoder, its first frame, a Fant scaler and a converter to
 * premultiplied 32-bit BGRA), and BitmapOf copies those pixels into a top-down DIB section that
 * becomes the icon's colour part. Any failed step gives an empty pixel vector and so a null icon.
 * COM has to be initialized on the calling thread first, as the application object's start does.
 */
#include "Glyphs.h"

#include <objbase.h>
#include <wincodec.h>

#include <cstring>
#include <vector>

namespace toolkit::win32 {

namespace {

// Holds one COM interface for a scope: operator& gives a creating call the slot to write into, and
// the destructor releases whatever was written there.
template <class Interface>
struct Released {
    Interface* pointer = nullptr;
    ~Released()
    {
        if (pointer != nullptr)
            pointer->Release();
    }
    Interface** operator&() { return &pointer; }
    Interface* operator->() const { return pointer; }
};

// The bytes of an RCDATA resource; empty when there is none.
std::pair<const BYTE*, DWORD> ResourceBytes(HINSTANCE module, int resource)
{
    // The bytes belong to the loaded module, so nothing has to free them; they stay valid while
    // the module is loaded.
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(resource), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (found == nullptr)
        return {nullptr, 0};
    HGLOBAL loaded = LoadResource(module, found);
    return {static_cast<const BYTE*>(LockResource(loaded)), SizeofResource(module, found)};
}

// Premultiplied BGRA pixels of the picture at `size`, top row first.
std::vector<BYTE> DecodedPixels(HINSTANCE module, int resource, int size)
{
    const auto [bytes, length] = ResourceBytes(module, resource);
    // Declared in the order they are created, so they are released in reverse order, the factory
    // last.
    Released<IWICImagingFactory> factory;
    Released<IWICStream> stream;
    Released<IWICBitmapDecoder> decoder;
    Released<IWICBitmapFrameDecode> frame;
    Released<IWICBitmapScaler> scaler;
    Released<IWICFormatConverter> converter;
    // The chain stops at the first failure; a missing resource stops it before any COM call is
    // made.
    if (bytes == nullptr
        || FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory)))
        || FAILED(factory->CreateStream(&stream))
        || FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes), length))
        || FAILED(factory->CreateDecoderFromStream(stream.pointer, nullptr, WICDecodeMetadataCacheOnDemand, &decoder))
        || FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateBitmapScaler(&scaler))
        || FAILED(scaler->Initialize(frame.pointer, size, size, WICBitmapInterpolationModeFant))
        || FAILED(factory->CreateFormatConverter(&converter))
        || FAILED(converter->Initialize(scaler.pointer, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                        nullptr, 0.0, WICBitmapPaletteTypeCustom)))
        return {};
    // A 24-pixel glyph needs 24 × 24 × 4 = 2304 bytes, with a stride of 96 bytes per row.
    std::vector<BYTE> pixels(static_cast<std::size_t>(size) * size * 4);
    if (FAILED(converter->CopyPixels(nullptr, size * 4, static_cast<UINT>(pixels.size()), pixels.data())))
        return {};
    return pixels;
}

BitmapHandle BitmapOf(const std::vector<BYTE>& pixels, int size)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // The DIB's rows are 32-bit pixels with no padding, so its bits have exactly the layout of the
    // decoded vector and can be copied in one go.
    BitmapHandle bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (bitmap)
        std::memcpy(bits, pixels.data(), pixels.size());
    return bitmap;
}

}  // namespace

IconHandle GlyphIcon(HINSTANCE module, int resource, int largerResource, int designSize, int size)
{
    // With a design size of 16, a wanted size of 24 (at 144 dots per inch) scales the 32-pixel
    // picture down, while 16 decodes the picture at its own size.
    const std::vector<BYTE> pixels = DecodedPixels(module, size > designSize ? largerResource : resource, size);
    if (pixels.empty())
        return nullptr;
    const BitmapHandle colour = BitmapOf(pixels, size);
    // The alpha channel decides; the mask only has to be there.
    const BitmapHandle mask(CreateBitmap(size, size, 1, 1, nullptr));
    if (!colour || !mask)
        return nullptr;
    // CreateIconIndirect copies both bitmaps, so the handles can still delete colour and mask when
    // the function returns.
    ICONINFO parts{TRUE, 0, 0, mask.get(), colour.get()};
    return IconHandle(CreateIconIndirect(&parts));
}

}  // namespace toolkit::win32
