#pragma once

// The detailed frame statistics drawn over a screen: frame times by phase, draw counts and memory,
// as a small table of label and value rows in the top-right corner.

#include "Shared/Containers/StringView.h"
#include "Vorn/Graphics/Camera.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/UI/Canvas.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class Texture;
	class Viewport;
}

namespace Zelk2::UI
{
	class Font;

	/**
		A plain member of its owner (the HUD, the multiplayer HUD, the graphics options). Every frame
		the owner asks UpdateText(); when it answers true, the owner adds its own rows and calls
		UpdateLayout(); then it draws with DrawTarget().

		The rows are made again only when the frame statistics were published anew (about twice a
		second), into fixed buffers without allocating. The table is rendered into a texture of its
		own in exactly one frame after each change and drawn as one quad otherwise; when no texture
		can be rendered into, the rows are drawn as text every frame instead, for the rest of the
		overlay's life. Main thread only.
	*/
	class PerformanceOverlay
	{
	public:
		static constexpr std::int32_t MaxLines = 24;
		static constexpr std::size_t LabelBytes = 16;
		static constexpr std::size_t ValueBytes = 24;
		static constexpr std::int32_t MaxColumns = 3;

		/** One row: texts without terminator, cut byte-wise. */
		struct Line
		{
			char Label[LabelBytes];
			char Value[ValueBytes];
			std::uint8_t LabelLength;
			std::uint8_t ValueLength;

			Haxel::Containers::StringView GetLabel() const noexcept
			{
				return Haxel::Containers::StringView(Label, LabelLength);
			}
			Haxel::Containers::StringView GetValue() const noexcept
			{
				return Haxel::Containers::StringView(Value, ValueLength);
			}
		};

		/** The root node of the off-screen viewport: draws the rows into the texture, then leaves the chain. */
		class MetricsCanvas : public Canvas
		{
		public:
			explicit MetricsCanvas(PerformanceOverlay* owner);

			/** Leaves the viewport chain once the rendering it was put there for is done. */
			void OnUpdate(float timeMult) override;
			/** Draws the rows at the top left; the texture then holds the table of the current text. */
			bool OnDraw(Vorn::RenderQueue& renderQueue) override;

		private:
			PerformanceOverlay* _owner;
		};

		PerformanceOverlay();
		~PerformanceOverlay();
		PerformanceOverlay(const PerformanceOverlay&) = delete;
		PerformanceOverlay& operator=(const PerformanceOverlay&) = delete;

		/** Appends a row while fewer than MaxLines exist; the label is cut to 16 bytes, the value to 24. */
		void AddCustomLine(Haxel::Containers::StringView label, Haxel::Containers::StringView value);
		/**
			Makes the rows again from the frame statistics when they were published since the rows were
			made; true then, and the owner adds its rows and lays out again. A publication of no frames
			empties the overlay (false).
		*/
		bool UpdateText();
		/**
			Measures the rows with `font` (null: nothing is shown), chooses one to three columns for at
			most `maxHeight` pixels and the table's size, and schedules its rendering.
		*/
		void UpdateLayout(Font* font, float maxHeight);
		/**
			Makes sure the texture (growing in steps of 16 pixels), its canvas and viewport exist and can
			hold `size`, and schedules one rendering; false, with a warning and direct drawing from then
			on, when the texture cannot be rendered into.
		*/
		bool EnsureTarget(Vorn::Vector2i size);
		/** Draws the table with its top-right corner at (rightX, y): the texture as one quad, or the rows as text. */
		void DrawTarget(Canvas* canvas, std::uint16_t z, float rightX, float y) const;
		/** Draws the rows as text with the table's top-left corner at `position`. */
		void DrawLines(Canvas* canvas, Vorn::Vector2f position, std::uint16_t z) const;
		/** Lets viewport, texture and canvas go and empties the rows; direct drawing, once entered, stays. */
		void Release();

		/**
			"{used} / {total} MB" with one decimal when `total` is positive; otherwise kilobytes below
			one megabyte ("1024 KB") and megabytes with one decimal from there ("1.0 MB"). Writes at
			most ValueBytes bytes into `buffer` and returns how many.
		*/
		static std::size_t FormatMemory(float used, float total, char (&buffer)[ValueBytes]);

		/** Holds rows or a canvas: what an owner releases when the overlay is switched off. */
		bool HasTarget() const noexcept
		{
			return _textValid || _canvas != nullptr;
		}
		std::int32_t GetLineCount() const noexcept
		{
			return _lineCount;
		}
		const Line& GetLine(std::int32_t index) const noexcept
		{
			return _lines[index];
		}
		std::int32_t GetColumnCount() const noexcept
		{
			return _columnCount;
		}
		std::int32_t GetLinesPerColumn() const noexcept
		{
			return _linesPerColumn;
		}
		Vorn::Vector2i GetSize() const noexcept
		{
			return _size;
		}
		/** The size of the table on screen: what the texture holds, or what is drawn directly; 0 when nothing shows. */
		Vorn::Vector2i GetDrawnSize() const noexcept
		{
			return _drawnSize;
		}
		/** False once rendering into a texture failed. */
		bool IsUsingTarget() const noexcept
		{
			return _useTarget;
		}
		bool IsTargetPending() const noexcept
		{
			return _targetPending;
		}
		Vorn::Texture* GetTexture() const noexcept
		{
			return _texture.get();
		}
		Vorn::Viewport* GetViewport() const noexcept
		{
			return _viewport.get();
		}

	private:
		/** Widest label and value of a column in the previous and the current measuring window. */
		struct ColumnWidths
		{
			float Previous = 0.0f;
			float Current = 0.0f;

			float Get() const noexcept
			{
				return (Previous > Current ? Previous : Current);
			}
		};

		Line _lines[MaxLines];
		std::int32_t _lineCount;
		std::uint32_t _lastGeneration;
		Font* _font;
		float _lineHeight;
		std::int32_t _columnCount;
		std::int32_t _linesPerColumn;
		ColumnWidths _labelWidths[MaxColumns];
		ColumnWidths _valueWidths[MaxColumns];
		std::int32_t _layoutPasses;
		Vorn::Vector2i _size;
		Vorn::Vector2i _drawnSize;
		bool _textValid;
		bool _targetPending;
		bool _useTarget;
		Vorn::Camera _camera;
		std::unique_ptr<MetricsCanvas> _canvas;
		std::unique_ptr<Vorn::Texture> _texture;
		std::unique_ptr<Vorn::Viewport> _viewport;

		/** Puts the viewport into the engine's chain when it is not there. */
		void EnterChain();
		void LeaveChain();
		void DestroyTarget();
	};
}
