/*
 * Holds 256 rows of 256 colours in memory and mirrors them in a texture. A new base row is copied
 * in first, then the gradients and the player rows in use are computed from it, so all of them
 * follow the current level's colours. Changes only widen one range of dirty rows; the next request
 * for the texture uploads that range and empties it. Player rows are counted: each successful
 * acquire needs one release before its row can go to another key. The material functions at the
 * end connect a draw command to this texture, and the noise texture is independent of the table.
 */
#include "Zelk2/Rendering/PaletteTable.h"

#include "Shared/Base/Log.h"
#include "Vorn/Base/Random.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/Texture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace Zelk2::Rendering
{
	namespace
	{
		/** One run of a recolouring: `count` colours from the part's ramp (moved by `shift`) to `start` on. */
		struct RecolorRun
		{
			// First palette index that is overwritten; 0 marks an unused run, just as a count of 0
			// does.
			std::uint8_t start;
			std::uint8_t count;
			// Skips this many of the darkest colours at the beginning of the source ramp.
			std::uint8_t shift;
		};

		/** Per variant and fur part, one or two runs (a run of count 0 is none). */
		constexpr RecolorRun RecolorRuns[3][4][2] = {
			{{{16, 8, 0}, {}}, {{24, 8, 0}, {}}, {{32, 8, 0}, {}}, {{40, 8, 0}, {}}},
			{{{24, 8, 0}, {}}, {{40, 8, 0}, {}}, {{16, 8, 0}, {}}, {{32, 8, 0}, {}}},
			{{{40, 7, 1}, {59, 5, 2}}, {{88, 8, 0}, {}}, {{32, 8, 0}, {72, 8, 0}}, {{48, 8, 0}, {}}},
		};

		/** The base-palette anchors of the four gradients, five each (four segments of 32 colours). */
		constexpr std::uint8_t GradientAnchors[4][5] = {
			{55, 52, 48, 15, 15},
			{87, 84, 80, 15, 15},
			{39, 36, 32, 15, 15},
			{95, 92, 88, 15, 15},
		};

		// Gives the angle for ShiftHue() by the first index of the source ramp. Ramp starts that
		// are not listed, 72 for example, get the default of 190 degrees.
		float hueAngleOf(std::uint32_t rampIndex) noexcept
		{
			switch (rampIndex) {
				case 16: return 42.0f;
				case 24: return 195.0f;
				case 32: return 104.0f;
				case 40: return 145.0f;
				case 48: return 65.0f;
				case 80: return 218.0f;
				case 88: return 168.0f;
				default: return 190.0f;
			}
		}

		// The result indexes RecolorRuns. All other characters share variant 0, so two of them
		// with the same colour key also share one palette row.
		std::uint8_t variantOf(Actors::PlayerType type) noexcept
		{
			switch (type) {
				case Actors::PlayerType::Brix: return 1;
				case Actors::PlayerType::Ivra: return 2;
				default: return 0;
			}
		}

		/** A new texture of `width` × `height` colours sampled without filtering; null when it cannot be made. */
		std::unique_ptr<Vorn::Texture> makePaletteTexture(const char* name, std::int32_t width, std::int32_t height)
		{
			auto texture = std::make_unique<Vorn::Texture>();
			if (!texture->Initialize(name, Vorn::PixelFormat::RGBA8, width, height)) {
				return nullptr;
			}
			// Neighbouring entries are separate colours, so filtering between them would produce
			// colours that are not in the palette.
			texture->SetMinFiltering(Vorn::SamplerFilter::Nearest);
			texture->SetMagFiltering(Vorn::SamplerFilter::Nearest);
			return texture;
		}
	}

	const std::uint32_t* PaletteTable::GetDefaultPalette() noexcept
	{
		// Built once, at the first call, and kept until the program ends, so the returned pointer
		// stays valid and is never freed by the caller.
		static const std::array<std::uint32_t, PaletteSize> palette = [] {
			// Entry 0 is not written below and keeps the value 0, whose alpha of 0 makes it
			// transparent.
			std::array<std::uint32_t, PaletteSize> colors{};
			auto rgb = [](float r, float g, float b) {
				auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
				return byte(r) | byte(g) << 8 | byte(b) << 16 | 0xFF000000u;
			};
			for (std::int32_t i = 1; i <= 9; i++) {
				colors[std::size_t(i)] = rgb(0.0f, 0.0f, 0.0f);
			}
			for (std::int32_t i = 10; i < 246; i++) {
				// Hues around the circle in ramps of eight, each from dark to light.
				const std::int32_t ramp = (i - 10) / 8;
				// Runs from 1/8 to 1 within a ramp: index 10 gets 0.125 and index 17 gets 1.0.
				const float shade = (float((i - 10) % 8) + 1.0f) / 8.0f;
				// The 236 entries from 10 to 245 make 29.5 ramps, so the last, half ramp (242 to
				// 245) gets 29 * 360 / 29.5, about 354 degrees, just short of the first hue.
				const float hue = float(ramp) * 360.0f / 29.5f;
				const std::uint32_t base = ShiftHue(rgb(1.0f, 0.35f, 0.35f), hue);
				auto channel = [&](std::int32_t shift) { return float((base >> shift) & 0xFF) / 255.0f * shade; };
				colors[std::size_t(i)] = rgb(channel(0), channel(8), channel(16));
			}
			for (std::int32_t i = 246; i <= 254; i++) {
				// Falls from 8 * 0.004 = 0.032 at index 246, which is byte 8, to pure black at
				// index 254.
				const float grey = float(254 - i) * 0.004f;
				colors[std::size_t(i)] = rgb(grey, grey, grey);
			}
			colors[255] = 254u | 255u << 8 | 255u << 16 | 0xFF000000u;
			return colors;
		}();
		return palette.data();
	}

	// The empty parentheses after the array zero the whole table, so its rows are transparent
	// until a base palette is applied. All rows start out dirty.
	PaletteTable::PaletteTable()
		: _isHeadless(false), _palettes(new std::uint32_t[std::size_t(PaletteCount) * PaletteSize]()), _paletteReferences{}, _paletteKeys{},
		  _paletteVariants{}, _dirtyPaletteFirst(0), _dirtyPaletteLast(PaletteCount - 1)
	{
	}

	PaletteTable::~PaletteTable() = default;

	// Keeps a single range rather than a list: after marks for rows 0 to 2 and row 9, rows 0 to 9
	// are uploaded together. The limits are not checked here but in GetPalettesTexture().
	void PaletteTable::MarkPalettesDirty(std::int32_t first, std::int32_t last) noexcept
	{
		_dirtyPaletteFirst = std::min(_dirtyPaletteFirst, first);
		_dirtyPaletteLast = std::max(_dirtyPaletteLast, last);
	}

	Vorn::Texture* PaletteTable::GetPalettesTexture()
	{
		if (_isHeadless) {
			return nullptr;
		}
		// A new texture takes the whole table whatever the dirty range says. When it cannot be
		// made, the range is left alone and the next call tries again.
		if (_palettesTexture == nullptr) {
			_palettesTexture = makePaletteTexture("Palettes", PaletteSize, PaletteCount);
			if (_palettesTexture == nullptr) {
				return nullptr;
			}
			_palettesTexture->SetWrap(Vorn::SamplerWrapping::ClampToEdge);
			(void)_palettesTexture->UploadSubImage(_palettes.get(), 0, 0, PaletteSize, PaletteCount);
		} else if (_dirtyPaletteFirst <= _dirtyPaletteLast) {
			const std::int32_t first = std::max(_dirtyPaletteFirst, 0);
			const std::int32_t last = std::min(_dirtyPaletteLast, PaletteCount - 1);
			(void)_palettesTexture->UploadSubImage(_palettes.get() + std::size_t(first) * PaletteSize, 0, first, PaletteSize, last - first + 1);
		}
		// An empty range is stored as 256 to -1, so that the minimum and maximum in
		// MarkPalettesDirty() take over the next marked rows exactly.
		_dirtyPaletteFirst = PaletteCount;
		_dirtyPaletteLast = -1;
		return _palettesTexture.get();
	}

	bool PaletteTable::ApplyBasePalette(const std::uint32_t* colors)
	{
		// The null test has to come before the comparison, which reads all 256 colours. Equal
		// colours end here and spare the rebuild and the upload.
		if (_isHeadless || colors == nullptr || std::memcmp(_palettes.get(), colors, PaletteSize * sizeof(std::uint32_t)) == 0) {
			return false;
		}
		std::memcpy(_palettes.get(), colors, PaletteSize * sizeof(std::uint32_t));
		// Must follow the copy, since the derived rows are computed from row 0. It also marks row
		// 0 itself for upload.
		RecreateDerivedPalettes();
		return true;
	}

	// One pass looks for a row to share and remembers the first free one. It goes on after finding
	// a free row, because a match further down wins: with row 8 free and row 9 holding the same
	// key and variant, the result is 9 * 256 = 2304.
	std::int32_t PaletteTable::AcquirePlayerPalette(std::uint32_t colorKey, Actors::PlayerType type)
	{
		const std::uint8_t variant = variantOf(type);
		std::int32_t freeRow = -1;
		for (std::int32_t row = FirstPlayerPalette; row < PaletteCount; row++) {
			// The old key of a row without holders is ignored even if it matches. Such rows are
			// left out when the base palette changes, so their colours may be out of date.
			if (_paletteReferences[row] <= 0) {
				if (freeRow < 0) {
					freeRow = row;
				}
			} else if (_paletteKeys[row] == colorKey && _paletteVariants[row] == variant) {
				_paletteReferences[row]++;
				return row * PaletteSize;
			}
		}
		// All 248 player rows have holders; the table is unchanged.
		if (freeRow < 0) {
			return -1;
		}
		_paletteReferences[freeRow] = 1;
		_paletteKeys[freeRow] = colorKey;
		_paletteVariants[freeRow] = variant;
		BuildPlayerPalette(colorKey, variant, _palettes.get() + std::size_t(freeRow) * PaletteSize);
		MarkPalettesDirty(freeRow, freeRow);
		return freeRow * PaletteSize;
	}

	void PaletteTable::ReleasePlayerPalette(std::int32_t& paletteOffset) noexcept
	{
		// Setting the caller's offset to -1 makes a second release through the same variable do
		// nothing. Offsets below 8 * 256 = 2048 belong to the base and gradient rows, which are
		// not counted.
		if (paletteOffset >= 0) {
			const std::int32_t row = paletteOffset / PaletteSize;
			if (row >= FirstPlayerPalette && row < PaletteCount && _paletteReferences[row] > 0) {
				_paletteReferences[row]--;
			}
		}
		paletteOffset = -1;
	}

	std::int32_t PaletteTable::GetPlayerPaletteReferences(std::int32_t row) const noexcept
	{
		return (row >= FirstPlayerPalette && row < PaletteCount ? _paletteReferences[row] : 0);
	}

	// Copies the base palette and then overwrites the runs of each fur part. Sources are read from
	// row 0, not from the destination, so a part never picks up colours already replaced by an
	// earlier one.
	void PaletteTable::BuildPlayerPalette(std::uint32_t colorKey, std::uint8_t variant, std::uint32_t* destination) const noexcept
	{
		const std::uint32_t* base = _palettes.get();
		std::memmove(destination, base, PaletteSize * sizeof(std::uint32_t));
		if (variant > 2) {
			return;
		}
		for (std::int32_t part = 0; part < 4; part++) {
			// Part 0 is in the lowest byte. The low seven bits are the first index of the source
			// ramp and the top bit asks for a hue shift: 0xA8 means ramp 40, shifted by 145
			// degrees.
			const std::uint32_t keyByte = (colorKey >> (part * 8)) & 0xFF;
			const std::uint32_t ramp = keyByte & 0x7F;
			// A zero ramp leaves this part with its base colours.
			if (ramp == 0) {
				continue;
			}
			const bool shift = (keyByte & 0x80) != 0;
			const float angle = hueAngleOf(ramp);
			for (const RecolorRun& run : RecolorRuns[variant][part]) {
				if (run.start == 0 || run.count == 0) {
					continue;
				}
				for (std::uint32_t i = 0; i < run.count; i++) {
					const std::uint32_t target = run.start + i;
					// For variant 2, part 0 and ramp 16, the first run copies 17 to 23 to targets
					// 40 to 46, and the second copies 18 to 22 to 59 to 63.
					const std::uint32_t source = ramp + run.shift + i;
					if (target >= 1 && target <= 255 && source >= 1 && source <= 255) {
						destination[target] = (shift ? ShiftHue(base[source], angle) : base[source]);
					}
				}
			}
		}
	}

	std::uint32_t PaletteTable::ShiftHue(std::uint32_t color, float degrees) noexcept
	{
		const float r = float(color & 0xFF) / 255.0f;
		const float g = float((color >> 8) & 0xFF) / 255.0f;
		const float b = float((color >> 16) & 0xFF) / 255.0f;
		const float y = 0.299f * r + 0.587f * g + 0.114f * b;
		const float i = 0.596f * r - 0.274f * g - 0.322f * b;
		const float q = 0.211f * r - 0.523f * g + 0.312f * b;
		const float theta = -degrees * 0.017453292f;
		const float c = std::cos(theta);
		const float s = std::sin(theta);
		const float i2 = i * c - q * s;
		const float q2 = i * s + q * c;
		const float channels[3] = {y + 0.956f * i2 + 0.621f * q2, y - 0.272f * i2 - 0.647f * q2, y - 1.106f * i2 + 1.703f * q2};
		std::uint32_t result = color & 0xFF000000u;
		for (std::int32_t k = 0; k < 3; k++) {
			const float value = channels[k] * 255.0f + 0.5f;
			// Rotated saturated colours can leave the range of a byte. They are limited before the
			// cast, since converting a negative float to an unsigned integer is undefined.
			const std::uint32_t byte = (value <= 0.0f ? 0u : value >= 255.0f ? 255u : std::uint32_t(value));
			result |= byte << (k * 8);
		}
		return result;
	}

	void PaletteTable::RecreateDerivedPalettes() noexcept
	{
		std::uint32_t* table = _palettes.get();
		const std::uint32_t* base = table;
		for (std::int32_t gradient = 0; gradient < 4; gradient++) {
			// Gradients 0 and 1 fill the two halves of row 1, gradients 2 and 3 those of row 2.
			std::uint32_t* out = table + std::size_t(1 + gradient / 2) * PaletteSize + std::size_t(gradient % 2) * 128;
			for (std::int32_t segment = 0; segment < 4; segment++) {
				const std::uint32_t a = base[GradientAnchors[gradient][segment]];
				const std::uint32_t b = base[GradientAnchors[gradient][segment + 1]];
				for (std::int32_t k = 0; k < 32; k++) {
					std::uint32_t color = a & 0xFF000000u;
					for (std::int32_t c = 0; c < 3; c++) {
						const std::int32_t from = std::int32_t((a >> (c * 8)) & 0xFF);
						const std::int32_t to = std::int32_t((b >> (c * 8)) & 0xFF);
						// Moves k/32 of the way: from 100 to 200, k = 16 gives (25600 + 12800) /
						// 256 = 150. The end colour is not reached at k = 31; the next segment
						// starts with it.
						const std::int32_t value = (256 * from + 8 * k * (to - from)) / 256;
						color |= std::uint32_t(value & 0xFF) << (c * 8);
					}
					out[segment * 32 + k] = color;
				}
			}
		}
		MarkPalettesDirty(0, 2);

		// Free rows are skipped, as AcquirePlayerPalette() builds them anew anyway.
		for (std::int32_t row = FirstPlayerPalette; row < PaletteCount; row++) {
			if (_paletteReferences[row] > 0) {
				BuildPlayerPalette(_paletteKeys[row], _paletteVariants[row], table + std::size_t(row) * PaletteSize);
				MarkPalettesDirty(row, row);
			}
		}
	}

	Vorn::Texture* PaletteTable::CreatePlayerColorPaletteTexture(std::unique_ptr<Vorn::Texture>& target, std::uint32_t colorKey, Actors::PlayerType type)
	{
		if (_isHeadless) {
			return nullptr;
		}
		std::uint32_t row[PaletteSize];
		// Built in a local row, so a menu preview neither takes a player row nor counts as a
		// holder.
		BuildPlayerPalette(colorKey, variantOf(type), row);
		if (target == nullptr) {
			target = makePaletteTexture("PlayerColorPalette", PaletteSize, 1);
			if (target == nullptr) {
				return nullptr;
			}
		}
		(void)target->UploadSubImage(row, 0, 0, PaletteSize, 1);
		return target.get();
	}

	std::unique_ptr<Vorn::Texture> PaletteTable::CreateNoiseTexture()
	{
		if (_isHeadless) {
			return nullptr;
		}
		constexpr std::int32_t Size = 64;
		constexpr std::int32_t Cells = 13;
		Vorn::RandomGenerator& random = Vorn::Random();

		std::unique_ptr<std::uint32_t[]> pixels(new std::uint32_t[Size * Size]);
		for (std::int32_t i = 0; i < Size * Size; i++) {
			// Fills red and green with random bits and makes the pixel opaque; the blue bits are
			// replaced further down.
			pixels[i] = (random.Next() % 2147483647u) | 0xFF000000u;
		}
		float directions[Cells * Cells][2];
		for (auto& direction : directions) {
			const float theta = random.FastFloatRange(0.0f, 6.2831855f);
			direction[0] = std::cos(theta);
			direction[1] = std::sin(theta);
		}

		// This fade curve has zero slope and curvature at 0 and 1, which hides the borders between
		// the cells.
		auto smooth = [](float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); };
		std::unique_ptr<float[]> values(new float[Size * Size]);
		double sum = 0.0, sumOfSquares = 0.0;
		for (std::int32_t y = 0; y < Size; y++) {
			for (std::int32_t x = 0; x < Size; x++) {
				// Samples at pixel centres: x = 63 gives 63.5 * 13 / 64, about 12.9, which lies in
				// the last cell, 12.
				const float u = (float(x) + 0.5f) * float(Cells) / float(Size);
				const float v = (float(y) + 0.5f) * float(Cells) / float(Size);
				const std::int32_t cellX = std::int32_t(std::floor(u));
				const std::int32_t cellY = std::int32_t(std::floor(v));
				const float fu = u - float(cellX);
				const float fv = v - float(cellY);
				auto dot = [&directions](std::int32_t cx, std::int32_t cy, float dx, float dy) {
					// Cell 13 wraps round to cell 0, so opposite edges share their directions and
					// the texture tiles without a seam.
					const float* d = directions[(cy % Cells) * Cells + (cx % Cells)];
					return d[0] * dx + d[1] * dy;
				};
				const float n00 = dot(cellX, cellY, fu, fv);
				const float n10 = dot(cellX + 1, cellY, fu - 1.0f, fv);
				const float n01 = dot(cellX, cellY + 1, fu, fv - 1.0f);
				const float n11 = dot(cellX + 1, cellY + 1, fu - 1.0f, fv - 1.0f);
				const float su = smooth(fu);
				const float sv = smooth(fv);
				const float top = n00 + (n10 - n00) * su;
				const float bottom = n01 + (n11 - n01) * su;
				const float value = top + (bottom - top) * sv;
				values[y * Size + x] = value;
				sum += value;
				sumOfSquares += double(value) * value;
			}
		}
		const float mean = float(sum / (Size * Size));
		const float variance = float(sumOfSquares / (Size * Size)) - mean * mean;
		// The lower limit keeps the division by sigma below finite for nearly flat noise.
		const float sigma = std::sqrt(variance < 1e-6f ? 1e-6f : variance);
		for (std::int32_t i = 0; i < Size * Size; i++) {
			// Puts the mean at 0.5 and one sigma at 0.235 from it, so values beyond about 2.1
			// sigma are cut off at 0 or 255.
			const float f = 0.47f / sigma * (values[i] - mean) * 0.5f + 0.5f;
			const std::uint32_t blue = (f < 0.0f ? 0u : f > 1.0f ? 255u : std::uint32_t(f * 255.0f + 0.5f));
			pixels[i] = (pixels[i] & 0xFF00FFFFu) | blue << 16;
		}

		auto texture = std::make_unique<Vorn::Texture>();
		if (!texture->Initialize("Noise", Vorn::PixelFormat::RGBA8, Size, Size) || !texture->UploadSubImage(pixels.get(), 0, 0, Size, Size)) {
			return nullptr;
		}
		texture->SetMinFiltering(Vorn::SamplerFilter::Linear);
		texture->SetMagFiltering(Vorn::SamplerFilter::Linear);
		texture->SetWrap(Vorn::SamplerWrapping::Repeat);
		return texture;
	}

	bool PaletteTable::BindPaletteSamplers(Vorn::RenderCommand* command, bool usePalette, Vorn::Shader* paletteRemap)
	{
		if (command == nullptr) {
			return false;
		}
		Vorn::Material& material = command->GetMaterial();
		if (usePalette) {
			// False here also means that there was nothing to change, so callers cannot take it as
			// an error.
			if (paletteRemap == nullptr || !material.SetShader(paletteRemap)) {
				return false;
			}
		} else if (!material.SetDefaultSpriteShader()) {
			return false;
		}

		material.ReserveUniformsDataMemory();
		command->GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
		if (auto* texture = material.shaderUniforms.GetUniform("uTexture"); texture != nullptr && texture->GetIntValue(0) != 0) {
			texture->SetIntValue(0);
		}
		// A program without this uniform is accepted; the sampler is then simply not set.
		if (auto* palette = material.shaderUniforms.GetUniform("uTexturePalette"); palette != nullptr) {
			palette->SetIntValue(1);
		}
		return true;
	}

	// Expects a real row offset. The -1 of a failed acquire must be replaced by the caller,
	// because it would become 65535 in the unsigned parameter, above MaxPaletteOffset.
	void PaletteTable::ApplyPaletteToMaterial(Vorn::RenderCommand* command, Vorn::Texture* texture, bool usePalette, std::uint16_t paletteOffset)
	{
		if (command == nullptr) {
			return;
		}
		Vorn::Material& material = command->GetMaterial();
		material.SetTexture(0, texture);
		if (usePalette) {
			// Asking for the texture here also uploads rows changed since the last request, so a
			// palette acquired just before is ready for this draw.
			if (Vorn::Texture* palettes = GetPalettesTexture(); palettes != nullptr) {
				material.SetTexture(1, palettes);
			}
			// Looked up again when the program changed since.
			command->RefreshUniformLookups();
			if (auto* offset = command->GetPalOffsetUniform(); offset != nullptr) {
				offset->SetFloatValue(float(paletteOffset));
			}
		}
	}
}
