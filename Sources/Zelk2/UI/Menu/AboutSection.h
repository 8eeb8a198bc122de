#pragma once

// The credits: a long formatted text scrolling up by itself, scrolled with Up and Down, dragged and
// flicked with a finger, with the project's web address opened from it.

#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/UI/FormattedTextBlock.h"
#include "Zelk2/UI/Menu/Core/MenuSection.h"

#include <cstddef>
#include <cstdint>

namespace Vorn
{
	class I18n;
}

namespace Zelk2::UI
{
	class Font;
}

namespace Zelk2::UI::Menu
{
	/**
		Appends the translator line of the catalog at `path` to the text at `cursor`: for a ".mo" file
		whose name has one to five characters and whose header names a "Language-Team:", that team
		in grey and the language's own name beside it, when it fits the `remaining` bytes (the
		cursor advances and `remaining` shrinks by what was written). The catalog is read into one of
		its own; the interface's language stays. Anything else writes nothing.
	*/
	void AppendTranslatorLine(Haxel::Containers::StringView path, char*& cursor, std::size_t& remaining);
	/** The same for a catalog read already, of the language `code`. */
	void AppendTranslatorLine(const Vorn::I18n& catalog, Haxel::Containers::StringView code, char*& cursor, std::size_t& remaining);

	/**
		The credits that the begin section opens with "About". The text is composed once, in the
		language active then. It moves up by itself at 0.4 pixels a frame from below the panel, runs
		back at 16 at its end and rests 16 pixels below the panel's top; keys or a touch end the
		automatic scrolling for good. Fire, or a tap below the top 120 pixels, opens the project's
		web address while it is in view; Menu, or a tap in the top 80 pixels, leaves. Main thread.
	*/
	class AboutSection : public MenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x88E7E802B627EF1Dull, MenuSection)

		/** Bytes of the composed text at most. */
		static constexpr std::size_t TextCapacity = 8192;

		AboutSection();
		~AboutSection() override;

		/** The panel's inside: (x, y + 1, w, h - 42). */
		Vorn::Recti GetClipRectangle(const Vorn::Recti& contentBounds) override;
		void OnUpdate(float timeMult) override;
		void OnDraw(Canvas* canvas) override;
		void OnDrawClipped(Canvas* canvas) override;
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;

		float GetScrollOffset() const noexcept
		{
			return _scrollOffset;
		}
		float GetScrollSpeed() const noexcept
		{
			return _scrollSpeed;
		}
		bool IsAutoScrolling() const noexcept
		{
			return _autoScroll;
		}
		const FormattedTextBlock& GetTextBlock() const noexcept
		{
			return _textBlock;
		}
		const FormattedTextBlock& GetDescriptionBlock() const noexcept
		{
			return _descriptionBlock;
		}
		/** Measures and draws with `font` in place of the resolver's small font (none while the resolver is headless). */
		void SetFont(Font* font);
		/** For tests: where the text stands, and the direction a flick moves it. */
		void SetScroll(float offset, float speed, std::int8_t direction) noexcept
		{
			_scrollOffset = offset;
			_scrollSpeed = speed;
			_scrollDirection = direction;
		}

	private:
		FormattedTextBlock _textBlock;
		FormattedTextBlock _descriptionBlock;
		Vorn::Vector2f _touchStart;
		Vorn::Vector2f _touchLast;
		float _scrollMax;
		float _touchTime;
		float _scrollSpeed;
		float _scrollOffset;
		float _keySpeed;
		std::int8_t _scrollDirection;
		bool _autoScroll;
		bool _autoScrollRewind;

		/** While the address is in view, opens it and sounds; nothing without an address. */
		void OpenWebsite();
	};
}
