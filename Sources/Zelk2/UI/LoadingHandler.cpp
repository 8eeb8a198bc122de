/*
 * Polls the root controller for progress and paints a waiting screen from a few timers.
 * OnBeginFrame() advances the state (callback, fades, darkness, bar) and Draw() reads it, reached
 * through the canvas's OnDraw() once the view size is refreshed. That size comes from the upscale
 * pass, which OnInitializeViewport() sets up. The aura keeps no state per blob: the helpers below
 * turn elapsed seconds into position, size and colour. Layer numbers fix the stacking whatever the
 * order of the calls: background 900, blobs 901 to 909, shadow 950, bar 955 and 956, icon 960.
 */
#include "Zelk2/UI/LoadingHandler.h"

#include "Shared/Base/Log.h"
#include "Vorn/Application.h"
#include "Vorn/Graphics/RenderFrame.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/Rendering/ScreenRendering.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/UI/LoadingContent.h"

#include <algorithm>
#include <cmath>

using Vorn::Colorf;
using Vorn::Vector2f;
using Vorn::Vector4f;

namespace Zelk2::UI
{
	namespace
	{
		constexpr float TwoPi = 6.28318530717958647692f;

		/** One soft blob of the aura: positions and sizes are fractions of the view, periods seconds. */
		struct AuraBlob
		{
			float BaseX, BaseY;
			float SwingX, SwingY;
			float PeriodX, PeriodY;
			float SizePeriod;
			float Phase;
			// Radius in units of DrawAura()'s base, which is 0.5625 of the view's longer side: on
			// a view 720 wide the base is 405, so 0.42 gives a blob about 340 across.
			float Size;
			float Alpha;
			// Index into the five colours of a palette, so it must stay within 0 to 4.
			std::int32_t ColorSlot;
		};

		// Array order is stacking order, since DrawAura() adds the index to layer 901. The last
		// five swing by 0.62 around the middle, so their centres travel from -0.12 to 1.12 of the
		// height, out of view at both ends.
		constexpr AuraBlob AuraBlobs[] = {
			{0.15f, 0.25f, 0.2f, 0.22f, 53.0f, 41.0f, 11.0f, 0.0f, 1.0f, 0.5f, 1},
			{0.8f, 0.35f, 0.2f, 0.22f, 47.0f, 59.0f, 13.0f, 2.1f, 1.05f, 0.5f, 2},
			{0.6f, 0.1f, 0.3f, 0.12f, 67.0f, 37.0f, 9.0f, 4.0f, 0.9f, 0.45f, 3},
			{0.3f, 0.9f, 0.25f, 0.12f, 61.0f, 43.0f, 12.0f, 5.2f, 0.9f, 0.45f, 0},
			{0.3f, 0.5f, 0.06f, 0.62f, 19.0f, 31.0f, 7.0f, 0.0f, 0.42f, 0.55f, 3},
			{0.52f, 0.5f, 0.07f, 0.62f, 23.0f, 43.0f, 8.0f, 2.4f, 0.36f, 0.55f, 4},
			{0.72f, 0.5f, 0.05f, 0.62f, 17.0f, 37.0f, 9.0f, 4.4f, 0.38f, 0.55f, 0},
			{0.12f, 0.5f, 0.05f, 0.62f, 29.0f, 53.0f, 10.0f, 1.1f, 0.3f, 0.55f, 2},
			{0.9f, 0.5f, 0.05f, 0.62f, 27.0f, 47.0f, 7.0f, 3.3f, 0.32f, 0.55f, 1},
		};

		/** Hue in degrees, saturation and value. */
		struct Hsv
		{
			float Hue, Saturation, Value;
		};

		/** Three palettes of five colours, indexed by a blob's colour slot. */
		constexpr Hsv AuraPalettes[3][5] = {
			{{200.0f, 1.0f, 0.85f}, {228.0f, 0.9f, 1.0f}, {262.0f, 0.85f, 1.0f}, {300.0f, 0.85f, 0.85f}, {335.0f, 0.8f, 0.95f}},
			{{120.0f, 0.85f, 0.75f}, {150.0f, 0.9f, 0.75f}, {175.0f, 1.0f, 0.75f}, {195.0f, 1.0f, 0.85f}, {225.0f, 0.9f, 1.0f}},
			{{290.0f, 0.85f, 0.85f}, {320.0f, 0.85f, 0.9f}, {350.0f, 0.85f, 1.0f}, {15.0f, 0.9f, 1.0f}, {32.0f, 0.9f, 1.0f}},
		};

		/** The palettes follow one another in this order, repeating. */
		constexpr std::int32_t AuraPaletteSequence[] = {0, 1, 0, 2};
		/** Seconds each palette lasts, of which the last CrossfadeSeconds blend into the next. */
		constexpr float PaletteSeconds = 55.0f;
		// Leaves 55 - 25 = 30 seconds of unmixed palette. blobColor() divides by this, so it must
		// not be zero.
		constexpr float CrossfadeSeconds = 25.0f;

		/** The smoothstep 3x² − 2x³ of `x` clamped to 0 … 1. */
		float smoothStep(float x)
		{
			x = std::clamp(x, 0.0f, 1.0f);
			return x * x * (3.0f - 2.0f * x);
		}

		float clamp01(float x)
		{
			return std::clamp(x, 0.0f, 1.0f);
		}

		/** Rounds halves away from zero, as every whole-pixel position of the interface does. */
		float rnd(float x)
		{
			return std::round(x);
		}

		/** sin(2π × (t mod period) / period + phase). */
		float wave(float t, float period, float phase)
		{
			// Reducing the time to one period first keeps the sine's argument small, so a long
			// wait costs no float precision. The period must not be zero.
			return std::sin(TwoPi * std::fmod(t, period) / period + phase);
		}

		// Expects a hue from 0 up; blobColor() wraps it beforehand. Hue 200, saturation 1, value
		// 0.85 falls in sector 3 with f = 0.33, so p = 0 and q = 0.57, giving red 0, green 0.57,
		// blue 0.85.
		Colorf hsvToRgb(float hue, float saturation, float value, float alpha)
		{
			const float sector = hue / 60.0f;
			const std::int32_t i = std::int32_t(std::floor(sector)) % 6;
			const float f = sector - std::floor(sector);
			const float p = value * (1.0f - saturation);
			const float q = value * (1.0f - saturation * f);
			const float t = value * (1.0f - saturation * (1.0f - f));
			switch (i) {
				case 0: return Colorf(value, t, p, alpha);
				case 1: return Colorf(q, value, p, alpha);
				case 2: return Colorf(p, value, t, alpha);
				case 3: return Colorf(p, q, value, alpha);
				case 4: return Colorf(t, p, value, alpha);
				default: return Colorf(value, p, q, alpha);
			}
		}

		/** A blob's colour at `g` seconds of its own palette clock: the slot's colour of the current palette crossfading into the next. */
		Colorf blobColor(const AuraBlob& blob, float t, float g, float alpha)
		{
			// k counts the palettes passed and w is the blend into the next. At g = 42.5, k is 0
			// and w = smoothStep((42.5 - 30) / 25) = 0.5; at g = 70, k is 1 and w is still 0, as
			// only 15 seconds of that palette have run.
			const std::int32_t k = std::int32_t(g / PaletteSeconds);
			const float w = smoothStep((g - PaletteSeconds * float(k) - (PaletteSeconds - CrossfadeSeconds)) / CrossfadeSeconds);
			const Hsv& a = AuraPalettes[AuraPaletteSequence[k % 4]][blob.ColorSlot];
			const Hsv& b = AuraPalettes[AuraPaletteSequence[(k + 1) % 4]][blob.ColorSlot];
			// Hues blend the short way round the colour circle. From 300 to 15 the plain
			// difference is -285, which becomes +75, so the blend passes through 360 instead of
			// running back across green and blue.
			float delta = b.Hue - a.Hue;
			if (delta > 180.0f) {
				delta -= 360.0f;
			} else if (delta < -180.0f) {
				delta += 360.0f;
			}
			// A drift of up to 12 degrees either way keeps the colour moving while a palette
			// holds. fmod keeps the sign of its argument, hence the correction below: going from
			// 15 to 300 ends at -60, which becomes 300.
			float hue = std::fmod(a.Hue + delta * w + 12.0f * wave(t, 23.0f, 3.1f * blob.Phase), 360.0f);
			if (hue < 0.0f) {
				hue += 360.0f;
			}
			return hsvToRgb(hue, a.Saturation + (b.Saturation - a.Saturation) * w, a.Value + (b.Value - a.Value) * w, alpha);
		}
	}

	// The canvas stores the handler's address and uses it when drawing. A progress of -1 means
	// that nothing has been reported yet, so no bar is drawn.
	LoadingHandler::LoadingHandler(IRootController* root, bool dark)
		: _root(root), _canvas(std::make_unique<LoadingCanvas>(this)), _metadata(nullptr), _startTime(Vorn::TimeStamp::Now()), _elapsed(0.0f),
		  _fadeIn(0.0f), _progress(-1.0f), _progressAlpha(0.0f), _darkness(dark ? 1.0f : 0.0f), _auraAlpha(0.0f)
	{
		_metadata = ContentResolver::Get().RequestMetadata(LoadingMetadataPath, false);
		if (_metadata == nullptr) {
			HX_LOG_AT(Assert, "Cannot load required metadata");
		}
	}

	LoadingHandler::~LoadingHandler()
	{
		// The canvas points back to this handler, so it leaves the scene tree before the members
		// it draws from are destroyed.
		_canvas->RemoveFromParent();
	}

	void LoadingHandler::SetCallback(Callback&& callback)
	{
		_callback = std::move(callback);
	}

	Vorn::Vector2i LoadingHandler::GetViewSize()
	{
		return _upscalePass.GetViewSize();
	}

	void LoadingHandler::OnBeginFrame()
	{
		const float t = Vorn::RenderFrame::GetTimeMult();
		// The callback is asked before the timers advance. Clearing it once it returns true keeps
		// a finished step from being run again on the next frame.
		if (_callback && _callback(_root)) {
			_callback = {};
		}
		if (_fadeIn < 1.0f) {
			// Full after 25 frames at a time factor of 1, a little under half a second.
			_fadeIn = std::min(1.0f, _fadeIn + 0.04f * t);
		}

		// Taken from the clock and not summed from frames, so slow frames do not delay the aura.
		_elapsed = Vorn::TimeStamp::SecondsSince(_startTime);
		const float e = _elapsed - AuraDelay;
		if (e > 0.0f) {
			// The maximum keeps a screen that began dark from turning white here. The background
			// takes 10 seconds and the aura 45: at 70 seconds the view is fully black while the
			// aura has reached only about 0.13.
			_darkness = std::max(_darkness, smoothStep(e / 10.0f));
			_auraAlpha = smoothStep(e / 45.0f);
			if (_auraTexture == nullptr) {
				CreateAuraTexture();
			}
		}

		const float reported = (_root != nullptr ? _root->GetConversionProgress() : -1.0f);
		// A negative report means no conversion and leaves the bar as it is. The first real one is
		// taken at once, later ones are eased: from 0.2 towards 0.6 at a time factor of 1 the bar
		// moves to 0.2 + 0.4 × 0.12 = 0.248. The minimum matters on very long frames, where the
		// step would overshoot.
		if (reported >= 0.0f) {
			if (_progress < 0.0f) {
				_progress = reported;
			} else if (reported > _progress) {
				// Approached, never passed; a later lower report leaves the bar where it is.
				_progress = std::min(reported, _progress + (reported - _progress) * 0.12f * t);
			}
		}
		if (_progress >= 0.0f && _progressAlpha < 1.0f) {
			_progressAlpha = std::min(1.0f, _progressAlpha + 0.04f * t);
		}
	}

	void LoadingHandler::OnInitializeViewport(std::int32_t width, std::int32_t height)
	{
		Rendering::InitializeScreenPass(_upscalePass, *_canvas, width, height);
	}

	// `pixels` must have room for AuraSize × AuraSize values, 16384 in all.
	void LoadingHandler::FillAuraPixels(std::uint32_t* pixels)
	{
		for (std::int32_t i = 0; i < AuraSize; i++) {
			for (std::int32_t j = 0; j < AuraSize; j++) {
				const float half = float(AuraSize) * 0.5f;
				// Adding 0.5 samples at texel centres, so the disc is symmetric: columns 0 and 127
				// give -0.992 and 0.992.
				const float dx = (float(j) + 0.5f - half) / half;
				const float dy = (float(i) + 0.5f - half) / half;
				const float l = 1.0f - (dx * dx + dy * dy);
				// Squaring the falloff makes the rim fade out gently. Halfway out, l = 0.75 and
				// the alpha is 143; in the corners l is negative and the alpha is 0.
				const std::uint32_t alpha = (l < 0.0f ? 0u : std::uint32_t(l * l * 255.0f + 0.5f));
				// Colour stays white even where alpha is 0, so linear filtering does not blend a
				// dark fringe into the rim and the draw colour alone tints the blob.
				pixels[std::size_t(i) * AuraSize + std::size_t(j)] = 0x00FFFFFFu | (alpha << 24);
			}
		}
	}

	void LoadingHandler::CreateAuraTexture()
	{
		// Without a device the aura stays undrawn.
		if (!Rendering::HasRenderingDevice()) {
			return;
		}
		std::unique_ptr<std::uint32_t[]> pixels = std::make_unique<std::uint32_t[]>(std::size_t(AuraSize) * AuraSize);
		FillAuraPixels(pixels.get());
		// Built in a local and moved to the member at the end, so _auraTexture is either null or
		// fully uploaded.
		auto texture = std::make_unique<Vorn::Texture>();
		if (!texture->Initialize("Aura", Vorn::PixelFormat::RGBA8, AuraSize, AuraSize) || !texture->UploadSubImage(pixels.get(), 0, 0, AuraSize, AuraSize)) {
			LOGW("Cannot create the loading screen's aura texture");
			return;
		}
		// The 128-texel disc is stretched over much of the view, which needs smooth filtering;
		// clamping keeps opposite edges from bleeding into each other.
		texture->SetMinFiltering(Vorn::SamplerFilter::Linear);
		texture->SetMagFiltering(Vorn::SamplerFilter::Linear);
		texture->SetWrap(Vorn::SamplerWrapping::ClampToEdge);
		_auraTexture = std::move(texture);
	}

	bool LoadingHandler::LoadingCanvas::OnDraw(Vorn::RenderQueue& renderQueue)
	{
		Canvas::OnDraw(renderQueue);
		// Draw() derives its whole layout from ViewSize, so it must be set before the call.
		ViewSize = _handler->GetViewSize();
		_handler->Draw(*this);
		return true;
	}

	void LoadingHandler::Draw(Canvas& canvas)
	{
		const float W = float(canvas.ViewSize.X);
		const float H = float(canvas.ViewSize.Y);
		const float dk = _darkness;
		canvas.DrawSolid(Vector2f(0.0f, 0.0f), 900, Vector2f(W, H), Colorf(1.0f - dk, 1.0f - dk, 1.0f - dk, 1.0f));
		const bool auraDrawn = (_auraAlpha > 0.0f && _auraTexture != nullptr && DrawAura(canvas, canvas.ViewSize));

		Resources::AnimationEntry* icon = (_metadata != nullptr ? _metadata->FindAnimation(LoadingElement::Icon) : nullptr);
		// Bar and shadow are placed relative to the icon's frame, so without an icon only the
		// background and the aura appear.
		if (icon == nullptr || icon->Graphics == nullptr || icon->Graphics->Texture == nullptr) {
			return;
		}
		const Resources::GenericGraphicResource& graphics = *icon->Graphics;
		std::int32_t step = 0;
		if (icon->FrameCount > 1 && icon->FrameDuration > 0.0f) {
			// FrameDuration spans a whole turn of the animation, not one frame: with 8 frames,
			// half of it gives step 4. The bound below keeps the float inside the range of a
			// 32-bit integer, beyond which the conversion is undefined.
			const float cycles = float(icon->FrameCount) * canvas.AnimTime / icon->FrameDuration;
			step = (std::isfinite(cycles) && cycles < 2.0e9f ? std::int32_t(cycles) % icon->FrameCount : 0);
		}
		const std::int32_t frame = icon->FrameOffset + step;
		const float fw = float(graphics.FrameSize.X);
		const float fh = float(graphics.FrameSize.Y);
		const float iconX = W - fw - 50.0f;
		const float iconY = H - fh - 40.0f;

		const Vorn::Recti source = graphics.GetFrameRect(frame);
		Vector2f offset;
		if (!graphics.Frames.empty()) {
			const Resources::FrameEntry& entry = (std::size_t(frame) < graphics.Frames.size() ? graphics.Frames[std::size_t(frame)] : graphics.Frames[0]);
			offset = Vector2f(float(entry.OffsetX), float(entry.OffsetY));
		}
		const Vorn::Texture& texture = *graphics.Texture;
		const float textureWidth = float(std::max(texture.GetWidth(), 1));
		const float textureHeight = float(std::max(texture.GetHeight(), 1));
		const bool paletted = graphics.HasFlag(Resources::GenericGraphicResourceFlags::Indexed);
		// The texture rectangle is scale then offset per axis: a frame 32 wide at X 64 of a sheet
		// 256 wide gives 0.125 and 0.25. Palette offset -1 marks a texture that is not indexed.
		canvas.DrawPalettedTexture(texture, Vector2f(iconX + offset.X, iconY + offset.Y), 960, Vector2f(float(source.W), float(source.H)),
			Vector4f(float(source.W) / textureWidth, float(source.X) / textureWidth, float(source.H) / textureHeight, float(source.Y) / textureHeight),
			Colorf(1.0f, 1.0f, 1.0f, clamp01((1.0f - 0.2f * dk) * _fadeIn)), false, paletted ? std::int32_t(icon->PaletteOffset) : -1);

		float glowLeft = iconX;
		if (_progress >= 0.0f) {
			// On a view 720 wide with a 32-pixel icon, iconX is 638 and the bar runs from 380 to
			// 620. The left end stops at 20, so narrow views shorten the bar and very narrow ones
			// drop it.
			const float right = rnd(iconX - 18.0f);
			const float left = std::max(20.0f, right - 240.0f);
			if (right - left > 0.0f) {
				// Black and faint on white, white and brighter on black.
				const float s = smoothStep((dk - 0.35f) / 0.3f);
				const float y = rnd((fh - 3.0f) * 0.5f + iconY);
				canvas.DrawSolid(Vector2f(left, y), 955, Vector2f(right - left, 3.0f), Colorf(s, s, s, clamp01((0.12f + 0.08f * s) * _progressAlpha)));
				canvas.DrawSolid(Vector2f(left, y), 956, Vector2f(rnd((right - left) * _progress), 3.0f),
					Colorf(s, s, s, clamp01((0.3f * s + 0.5f) * _progressAlpha)));
				glowLeft = left;
			}
		}

		if (auraDrawn) {
			// A soft shadow under the icon and the bar keeps them readable over the blobs.
			const float gh = 6.0f * fh;
			// Stretched to cover the bar, but at least as wide as high: for a 32-pixel icon alone
			// the shadow is 192 square, with the bar above it becomes 464 wide.
			const float gw = std::max(gh, (iconX + fw - glowLeft) * 1.6f);
			canvas.DrawPalettedTexture(*_auraTexture, Vector2f((glowLeft + iconX + fw) * 0.5f - gw * 0.5f, iconY + fh * 0.5f - gh * 0.5f), 950,
				Vector2f(gw, gh), Vector4f(1.0f, 0.0f, 1.0f, 0.0f), Colorf(0.0f, 0.0f, 0.0f, clamp01(0.4f * _auraAlpha)), false, -1);
		}
	}

	bool LoadingHandler::DrawAura(Canvas& canvas, Vorn::Vector2i view)
	{
		const float W = float(view.X);
		const float H = float(view.Y);
		const float T = _elapsed;
		const float base = std::max(W, H) * 0.5625f;
		for (std::size_t b = 0; b < std::size(AuraBlobs); b++) {
			const AuraBlob& blob = AuraBlobs[b];
			const float cx = (blob.BaseX + blob.SwingX * wave(T, blob.PeriodX, blob.Phase)) * W;
			const float cy = (blob.BaseY + blob.SwingY * wave(T, blob.PeriodY, 1.7f * blob.Phase)) * H;
			const float f = 0.12f * wave(T, blob.SizePeriod, 2.3f * blob.Phase);
			// Width and height change in opposite directions by up to 12 percent, so a blob
			// squashes and stretches instead of pulsing.
			const float sw = blob.Size * 2.0f * base * (1.0f + f);
			const float sh = blob.Size * 2.0f * base * (1.0f - f);
			// Each blob runs its own palette clock, offset by its phase.
			const float g = 1.5f * blob.Phase + std::max(T - AuraDelay, 0.0f);
			const Colorf color = blobColor(blob, T, g, clamp01(blob.Alpha * _auraAlpha));
			canvas.DrawPalettedTexture(*_auraTexture, Vector2f(cx - sw * 0.5f, cy - sh * 0.5f), std::uint16_t(901 + b), Vector2f(sw, sh),
				Vector4f(1.0f, 0.0f, 1.0f, 0.0f), color, false, -1);
		}
		return true;
	}
}
