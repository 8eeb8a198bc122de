/*
 * Shows frame timings and other metrics as a block of text that is rendered into a texture and
 * then drawn as one sprite. UpdateText fills the lines from the latest published statistics,
 * AddCustomLine may append more, UpdateLayout measures them and schedules a rendering, and
 * DrawTarget places the result on a canvas. The order matters, because UpdateText clears the lines
 * and the layout needs all of them. The viewport stands in the chain only around a rendering:
 * MetricsCanvas draws the lines and drops out on its next update. If the texture cannot be used,
 * the lines are drawn directly instead.
 */
#include "Zelk2/UI/PerformanceOverlay.h"

#include "Shared/Base/Format.h"
#include "Shared/Base/Log.h"
#include "Vorn/FrameStatistics.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/UI/Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using Haxel::Containers::StringView;

namespace Zelk2::UI
{
	namespace
	{
		// These three go into both MeasureString and DrawString; if the two uses differed, the
		// measured columns would no longer fit the text.
		constexpr float TextScale = 0.7f;
		constexpr float TextCharSpacing = 0.9f;
		constexpr float TextLineSpacing = 0.85f;
		constexpr Vorn::Colorf LabelColor = Vorn::Colorf(0.44f, 0.44f, 0.44f, 0.5f);

		/** Nearest whole number, halves away from zero. */
		float rnd(float value)
		{
			return std::round(value);
		}

		std::int32_t roundUpTo16(std::int32_t value)
		{
			// Adds 15 and clears the low four bits: 16 stays 16 and 17 becomes 32.
			return (value + 15) & ~15;
		}

		/** `FormatInto` for a row's value: at most ValueBytes bytes written, their count returned. */
		template<class... Args>
		std::size_t formatValue(char (&buffer)[PerformanceOverlay::ValueBytes], const char* format, const Args&... args)
		{
			// The cap keeps a StringView made from the buffer and this count inside the buffer.
			return std::min(Haxel::formatInto(buffer, sizeof(buffer), format, args...), sizeof(buffer));
		}
	}

	PerformanceOverlay::MetricsCanvas::MetricsCanvas(PerformanceOverlay* owner) : _owner(owner) {}

	void PerformanceOverlay::MetricsCanvas::OnUpdate(float timeMult)
	{
		Canvas::OnUpdate(timeMult);
		// Once OnDraw has cleared the flag, the next update takes the viewport out of the chain,
		// so the text is not rendered again until a new layout asks for it.
		if (!_owner->_targetPending) {
			_owner->LeaveChain();
		}
	}

	bool PerformanceOverlay::MetricsCanvas::OnDraw(Vorn::RenderQueue& renderQueue)
	{
		Canvas::OnDraw(renderQueue);
		if (_owner->_texture != nullptr) {
			ViewSize = Vorn::Vector2i(_owner->_texture->GetWidth(), _owner->_texture->GetHeight());
		}
		_owner->DrawLines(this, Vorn::Vector2f(0.0f, 0.0f), 2);
		// _drawnSize follows _size only here, after the lines were issued for the texture, so
		// DrawTarget keeps using the old extent until then.
		_owner->_drawnSize = _owner->_size;
		_owner->_targetPending = false;
		return false;
	}

	PerformanceOverlay::PerformanceOverlay()
		: _lines{}, _lineCount(0), _lastGeneration(0), _font(nullptr), _lineHeight(0.0f), _columnCount(0), _linesPerColumn(0), _layoutPasses(0),
		  _size(0, 0), _drawnSize(0, 0), _textValid(false), _targetPending(false), _useTarget(true)
	{
	}

	PerformanceOverlay::~PerformanceOverlay()
	{
		DestroyTarget();
	}

	// Copies both texts, so the caller's buffers may be reused at once. Texts that are too long
	// are cut by bytes, and lines beyond MaxLines are dropped silently.
	void PerformanceOverlay::AddCustomLine(StringView label, StringView value)
	{
		if (_lineCount >= MaxLines) {
			return;
		}
		Line& line = _lines[_lineCount++];
		// The lengths are kept in one byte each, so LabelBytes and ValueBytes must not exceed 255.
		line.LabelLength = std::uint8_t(std::min(label.size(), LabelBytes));
		line.ValueLength = std::uint8_t(std::min(value.size(), ValueBytes));
		// An empty view may have a null pointer, which must not reach memcpy.
		if (line.LabelLength != 0) {
			std::memcpy(line.Label, label.data(), line.LabelLength);
		}
		if (line.ValueLength != 0) {
			std::memcpy(line.Value, value.data(), line.ValueLength);
		}
	}

	// Returns true only when the lines were rebuilt, which is when custom lines and a new layout
	// are needed. The same publication number leaves lines and layout as they are.
	bool PerformanceOverlay::UpdateText()
	{
		if (_targetPending && _viewport != nullptr) {
			// A rendering was scheduled but the viewport left the chain before it was drawn.
			EnterChain();
		}

		const Vorn::FrameStatistics::Published& published = Vorn::FrameStatistics::GetPublished();
		// _textValid forces a rebuild on the first call and after Release, even if the publication
		// number happens to match.
		if (_textValid && published.publicationNumber == _lastGeneration) {
			return false;
		}
		_lastGeneration = published.publicationNumber;
		_textValid = true;
		_lineCount = 0;
		if (published.frames == 0) {
			_targetPending = false;
			// With no measured frames there is nothing to show, and a zero size makes DrawTarget
			// return early.
			_size = _drawnSize = Vorn::Vector2i(0, 0);
			return false;
		}

		using Phase = Vorn::FrameStatistics::Phase;
		auto phase = [&published](Phase p) {
			return published.phaseAverages[std::uint32_t(p)];
		};
		// One buffer serves all the rows, which works because AddCustomLine copies it before the
		// next row is formatted.
		char value[ValueBytes];
		auto addTime = [&](const char* label, float milliseconds) {
			AddCustomLine(label, StringView(value, formatValue(value, "{:.2f} ms", milliseconds)));
		};

		const float logic = phase(Phase::BeginFrame) + phase(Phase::Update) + phase(Phase::EndFrame) + phase(Phase::PostRender);
		addTime("Frame", published.averageFrame);
		addTime("Max", published.longestFrame);
		addTime("Logic", logic);
		addTime("Visit", phase(Phase::Visit));
		addTime("Render", phase(Phase::Draw));
		addTime("Audio", phase(Phase::Audio));
		addTime("Present", phase(Phase::Present));
		if (phase(Phase::Wait) > 0.0f) {
			addTime("Wait", phase(Phase::Wait));
		}
		// Time that no phase accounts for: an average frame of 16.7 ms with phases adding up to
		// 15.9 ms leaves 0.8 ms, which gets a row. Below 0.5 ms, or when rounding makes it
		// negative, the row is left out.
		const float other =
			published.averageFrame - (logic + phase(Phase::Visit) + phase(Phase::Draw) + phase(Phase::Audio) + phase(Phase::Present) + phase(Phase::Wait));
		if (other >= 0.5f) {
			addTime("Other", other);
		}

		const std::uint32_t sectionCount = std::min(published.sectionCount, Vorn::FrameStatistics::MaxSections);
		for (std::uint32_t i = 0; i < sectionCount; i++) {
			const Vorn::FrameStatistics::PublishedSection& section = published.sections[i];
			std::size_t length;
			// The flag picks the unit: milliseconds, percent, memory with the maximum as the
			// total, or a bare number for any other flag.
			switch (section.flag) {
				case 0: length = formatValue(value, "{:.2f} ms", section.average); break;
				case 1: length = formatValue(value, "{}%", section.average); break;
				case 2: length = FormatMemory(section.average, section.maximum, value); break;
				default: length = formatValue(value, "{}", section.average); break;
			}
			AddCustomLine(section.name != nullptr ? StringView(section.name) : StringView(), StringView(value, length));
		}

		// Adding 0.5 before the cast rounds these averages to the nearest whole number: 12.6
		// becomes 13.
		AddCustomLine("Draws", StringView(value, formatValue(value, "{} / {}", std::int32_t(published.renderCounterAverages[0] + 0.5f),
													 std::int32_t(published.renderCounterAverages[1] + 0.5f))));
		if (published.residentMemory != 0) {
			AddCustomLine("RAM", StringView(value, FormatMemory(float(published.residentMemory), float(published.reserved), value)));
		}
		return true;
	}

	// Call it after all lines are added. It splits them into columns, works out the total size and
	// then either schedules a texture rendering or, in direct mode, makes the size valid at once.
	void PerformanceOverlay::UpdateLayout(Font* font, float maxHeight)
	{
		// A line height of zero or less would spoil the division below, so it is treated like
		// having nothing to show.
		if (font == nullptr || _lineCount == 0 || font->GetLineHeight() <= 0) {
			_targetPending = false;
			_size = _drawnSize = Vorn::Vector2i(0, 0);
			return;
		}

		const float lineHeight = float(font->GetLineHeight()) * TextScale * TextLineSpacing;
		// A height that is not a number or beyond reach still gives a row count.
		const float room = maxHeight / lineHeight;
		// A NaN fails the comparison and counts as 0, and the cap of 1024 comes before the cast
		// because converting a float that is too large is undefined. A height of 150 with lines of
		// 11.9 gives 12 rows.
		const std::int32_t maxRows = std::clamp(room >= 0.0f ? std::int32_t(std::min(room, 1024.0f)) : 0, 4, 16);
		// Rounds up: 20 lines at 12 rows need (20 + 11) / 12 = 2 columns.
		const std::int32_t columns = std::min((_lineCount + maxRows - 1) / maxRows, MaxColumns);

		if (font == _font && columns == _columnCount) {
			// Within ten passes of the same font and column count, Current only grows, so a value
			// switching between "9.99 ms" and "10.00 ms" does not shift the columns back and
			// forth. The pass after the tenth starts a new round, so old wide values can be
			// forgotten.
			if (_layoutPasses > 9) {
				for (std::int32_t c = 0; c < MaxColumns; c++) {
					_labelWidths[c] = ColumnWidths{_labelWidths[c].Current, 0.0f};
					_valueWidths[c] = ColumnWidths{_valueWidths[c].Current, 0.0f};
				}
				_layoutPasses = 1;
			} else {
				_layoutPasses++;
			}
		} else {
			// Widths measured with another font or another split into columns say nothing about
			// this layout, so they start from zero.
			_font = font;
			_columnCount = columns;
			for (std::int32_t c = 0; c < MaxColumns; c++) {
				_labelWidths[c] = ColumnWidths{};
				_valueWidths[c] = ColumnWidths{};
			}
			_layoutPasses = 1;
		}

		_lineHeight = lineHeight;
		// Rounded up so that every line has a column; 20 lines in 2 columns give 10 each. When
		// MaxColumns limits the columns, this can exceed maxRows.
		_linesPerColumn = (_lineCount + columns - 1) / columns;
		for (std::int32_t i = 0; i < _lineCount; i++) {
			const std::int32_t column = i / _linesPerColumn;
			const Vorn::Vector2f label = font->MeasureString(_lines[i].GetLabel(), TextScale, TextCharSpacing, TextLineSpacing);
			const Vorn::Vector2f value = font->MeasureString(_lines[i].GetValue(), TextScale, TextCharSpacing, TextLineSpacing);
			_labelWidths[column].Current = std::max(_labelWidths[column].Current, label.X);
			_valueWidths[column].Current = std::max(_valueWidths[column].Current, value.X);
		}

		float width = 4.0f * float(columns - 1);
		for (std::int32_t c = 0; c < columns; c++) {
			// A column is 3 of padding, the label, a gap of 8, the value and 3 of padding, with 4
			// between columns. DrawLines repeats these numbers, so change both together.
			width += _labelWidths[c].Get() + 8.0f + _valueWidths[c].Get() + 6.0f;
		}
		const float height = float(_linesPerColumn) * lineHeight + 6.0f;
		_size = Vorn::Vector2i(std::int32_t(std::ceil(width)), std::int32_t(std::ceil(height)));

		if (!_useTarget) {
			_drawnSize = _size;
		} else {
			// The result can be ignored, because on failure EnsureTarget itself switches to direct
			// drawing and sets _drawnSize.
			static_cast<void>(EnsureTarget(_size));
		}
	}

	// Reuses the texture while it is large enough and otherwise gives it larger storage. Returns
	// false only when the overlay has fallen back to direct drawing.
	bool PerformanceOverlay::EnsureTarget(Vorn::Vector2i size)
	{
		if (_viewport != nullptr && _texture != nullptr && _texture->GetWidth() >= size.X && _texture->GetHeight() >= size.Y) {
			// The last rendering stays on screen until the new one is made.
			_targetPending = true;
			EnterChain();
			return true;
		}

		const std::int32_t oldWidth = (_texture != nullptr ? _texture->GetWidth() : 0);
		const std::int32_t oldHeight = (_texture != nullptr ? _texture->GetHeight() : 0);
		// The texture never shrinks: a need of 130 x 70 with an old 160 x 64 gives 160 x 80. Steps
		// of 16 spare a new allocation for each small change in width.
		const std::int32_t width = std::max(roundUpTo16(size.X), oldWidth);
		const std::int32_t height = std::max(roundUpTo16(size.Y), oldHeight);
		if (_canvas == nullptr) {
			_canvas = std::make_unique<MetricsCanvas>(this);
		}
		if (_texture == nullptr) {
			_texture = std::make_unique<Vorn::Texture>();
		}
		// The viewport lets the old storage go before the texture gets new storage of another size.
		if (_viewport != nullptr) {
			static_cast<void>(_viewport->RemoveAllTextures());
		}
		bool usable = _texture->Initialize("PerformanceOverlay", Vorn::PixelFormat::RGBA8, width, height);
		if (usable) {
			_texture->SetMinFiltering(Vorn::SamplerFilter::Nearest);
			_texture->SetMagFiltering(Vorn::SamplerFilter::Nearest);
			_texture->SetWrap(Vorn::SamplerWrapping::ClampToEdge);
			if (_viewport != nullptr) {
				usable = _viewport->SetTexture(_texture.get());
			} else {
				_viewport = std::make_unique<Vorn::Viewport>(_texture.get(), Vorn::Viewport::DepthStencilFormat::None);
				_viewport->SetRootNode(_canvas.get());
				_viewport->SetCamera(&_camera);
				_viewport->SetClearColor(Vorn::Colorf(0.0f, 0.0f, 0.0f, 0.0f));
				// A constructor cannot return a failure, so the viewport is asked whether it
				// really took the texture.
				usable = (_viewport->GetType() == Vorn::Viewport::Type::WithTexture && _viewport->GetTexture() == _texture.get());
			}
		}

		if (!usable) {
			LOGW("Performance metrics cannot be rendered into a texture, they are drawn directly instead");
			DestroyTarget();
			_targetPending = false;
			// Stays off for the life of the object, as Release does not turn it on again; a failed
			// setup is therefore not retried at each layout.
			_useTarget = false;
			_drawnSize = _size;
			return false;
		}

		// One canvas unit is one texel over the whole texture, so the text keeps the size it was
		// measured at.
		_camera.SetOrthoProjection(0.0f, float(width), 0.0f, float(height));
		_camera.SetView(Vorn::Vector2f(0.0f, 0.0f), 0.0f, 1.0f);
		_canvas->ViewSize = Vorn::Vector2i(width, height);
		// The new storage does not hold the text yet, so the zero size hides the overlay until
		// MetricsCanvas has drawn.
		_drawnSize = Vorn::Vector2i(0, 0);
		_targetPending = true;
		EnterChain();
		return true;
	}

	// rightX is the right edge of the block: at 640 a block 212 wide starts at 428. The position
	// is rounded to whole pixels before the canvas scale and offset apply.
	void PerformanceOverlay::DrawTarget(Canvas* canvas, std::uint16_t z, float rightX, float y) const
	{
		if (canvas == nullptr || _drawnSize.X < 1 || _drawnSize.Y < 1) {
			return;
		}
		const Vorn::Vector2f position(rnd(rightX - float(_drawnSize.X)), rnd(y));
		// Without a target the lines go straight onto the caller's canvas, at the same place.
		if (_viewport == nullptr || _texture == nullptr) {
			DrawLines(canvas, position, z);
			return;
		}

		Vorn::RenderQueue* queue = canvas->GetCurrentRenderQueue();
		Vorn::RenderCommand* command = canvas->RentTexturedRenderCommand(_texture.get(), nullptr);
		if (queue == nullptr || command == nullptr) {
			return;
		}
		// The texture holds premultiplied text over transparent black.
		command->GetMaterial().SetBlendingFactors(Vorn::RHI::BlendFactor::One, Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
		command->RefreshUniformLookups();
		if (auto* texRect = command->GetTexRectUniform()) {
			// Samples only the part in use, since the texture is often larger than the text: 130
			// of 160 texels gives a scale of 0.8125.
			texRect->SetFloatValue(float(_drawnSize.X) / float(_texture->GetWidth()), 0.0f, float(_drawnSize.Y) / float(_texture->GetHeight()), 0.0f);
		}
		if (auto* spriteSize = command->GetSpriteSizeUniform()) {
			spriteSize->SetFloatValue(float(_drawnSize.X) * canvas->DrawScale, float(_drawnSize.Y) * canvas->DrawScale);
		}
		if (auto* color = command->GetColorUniform()) {
			const Vorn::Colorf& tint = canvas->DrawColor;
			const float alpha = std::clamp(tint.A, 0.0f, 1.0f);
			// The tint is premultiplied to match the blending set above: white at alpha 0.5
			// becomes 0.5 in all four channels.
			color->SetFloatValue(tint.R * tint.A, tint.G * tint.A, tint.B * tint.A, alpha);
		}
		const Vorn::Vector2f at = position * canvas->DrawScale + canvas->DrawOffset;
		Vorn::Matrix4x4f transformation;
		transformation[3] = Vorn::Vector4f(at.X, at.Y, 0.0f, 1.0f);
		command->SetTransformation(transformation);
		command->SetLayer(z);
		queue->AddCommand(command);
	}

	// Shared by the texture rendering, at the origin, and by direct drawing at the final position,
	// so both give the same layout.
	void PerformanceOverlay::DrawLines(Canvas* canvas, Vorn::Vector2f position, std::uint16_t z) const
	{
		if (_font == nullptr || canvas == nullptr || _linesPerColumn <= 0) {
			return;
		}
		std::int32_t charOffset = 0;
		float x = position.X;
		for (std::int32_t c = 0; c < _columnCount; c++) {
			const float columnWidth = _labelWidths[c].Get() + 8.0f + _valueWidths[c].Get() + 6.0f;
			const std::int32_t first = c * _linesPerColumn;
			// The last column may be shorter: 17 lines in 2 columns put 9 in the first and 8 in
			// the second.
			const std::int32_t last = std::min(_lineCount, (c + 1) * _linesPerColumn);
			for (std::int32_t r = first; r < last; r++) {
				const float y = position.Y + 3.0f + float(r - first) * _lineHeight;
				_font->DrawString(canvas, _lines[r].GetLabel(), charOffset, x + 3.0f, y, z, Alignment::TopLeft, LabelColor, TextScale, 0.0f, 0.0f,
					0.0f, 0.0f, TextCharSpacing, TextLineSpacing);
				// Values are aligned to the right edge of the column, so their units line up
				// whatever the number of digits.
				_font->DrawString(canvas, _lines[r].GetValue(), charOffset, x + columnWidth - 3.0f, y, z, Alignment::TopRight, Font::DefaultColor,
					TextScale, 0.0f, 0.0f, 0.0f, 0.0f, TextCharSpacing, TextLineSpacing);
			}
			x += columnWidth + 4.0f;
		}
	}

	// Drops the texture and the text but leaves the overlay usable: the next UpdateText rebuilds
	// the lines, and a layout makes a new target if texture rendering is still enabled.
	void PerformanceOverlay::Release()
	{
		DestroyTarget();
		_lineCount = 0;
		_font = nullptr;
		_columnCount = 0;
		_textValid = false;
		_targetPending = false;
		_size = _drawnSize = Vorn::Vector2i(0, 0);
	}

	// Both amounts are in bytes, and a total of 0 means that only the used amount is shown. 1536
	// bytes give "2 KB", and 3 MB of 8 MB give "3.0 / 8.0 MB".
	std::size_t PerformanceOverlay::FormatMemory(float used, float total, char (&buffer)[ValueBytes])
	{
		constexpr float Megabyte = 1048576.0f;
		if (total > 0.0f) {
			return formatValue(buffer, "{:.1f} / {:.1f} MB", used / Megabyte, total / Megabyte);
		}
		if (used < Megabyte) {
			return formatValue(buffer, "{} KB", std::int32_t(used / 1024.0f + 0.5f));
		}
		return formatValue(buffer, "{:.1f} MB", used / Megabyte);
	}

	// Needs an existing viewport, which both callers ensure. The search keeps it from standing in
	// the chain twice when a rendering is requested again before the last one was drawn.
	void PerformanceOverlay::EnterChain()
	{
		auto& chain = Vorn::Viewport::GetChain();
		if (std::find(chain.begin(), chain.end(), _viewport.get()) == chain.end()) {
			// It left the chain with that frame's state bits still set: cleared, it is drawn in the next frame.
			_viewport->ClearStateBits();
			chain.push_back(_viewport.get());
		}
	}

	void PerformanceOverlay::LeaveChain()
	{
		auto& chain = Vorn::Viewport::GetChain();
		// Does nothing when the viewport is not in the chain.
		chain.erase(std::remove(chain.begin(), chain.end(), _viewport.get()), chain.end());
	}

	void PerformanceOverlay::DestroyTarget()
	{
		// The viewport leaves the chain itself and lets the texture go before the texture is destroyed.
		_viewport.reset();
		_texture.reset();
		// The canvas goes after the viewport, which was given it as its root node.
		_canvas.reset();
	}
}
