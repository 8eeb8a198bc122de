#pragma once

// The in-game console of a level and the message history shared by every level. This is its
// least form: the history and the console's font; drawing it and typing into it come with the
// game's user interface.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <cstddef>
#include <cstdint>

namespace Zelk2
{
	class LevelHandler;
}

namespace Vorn
{
	struct KeyboardEvent;
}

namespace Zelk2::UI
{
	class Font;

	/** What a line of the history is; it chooses how the line is drawn. */
	enum class MessageType : std::uint8_t
	{
		Unknown = 0,
		/** The echo of a command typed in. */
		Echo = 1,
		Info = 2,
		/** The answer to a command. */
		Reply = 5,
		Error = 8,
	};

	/** One line of the history. */
	struct ConsoleMessage
	{
		MessageType Type = MessageType::Unknown;
		Haxel::Containers::String Text;
		/** The font the line is drawn with; null until a console with a font showed it. */
		Font* TextFont = nullptr;
	};

	/**
		Made by each level; the history outlives it and is emptied when a new game starts. Main
		thread.
	*/
	class InGameConsole
	{
	public:
		explicit InGameConsole(LevelHandler* levelHandler);
		~InGameConsole();

		InGameConsole(const InGameConsole&) = delete;
		InGameConsole& operator=(const InGameConsole&) = delete;

		/** The console's own key handling while it is visible; Enter hands the line to the level. */
		void OnKeyPressed(const Vorn::KeyboardEvent& event);
		bool IsVisible() const noexcept
		{
			return _isVisible;
		}
		/** Opens or closes the console; the level's ShowConsole() and HideConsole() decide when. */
		void SetVisible(bool visible) noexcept
		{
			_isVisible = visible;
		}
		/** Advances the caret and the open/close animation timers. */
		void Update(float timeMult) noexcept
		{
			_caretTime += timeMult;
			_animationTime += AnimationStep * timeMult;
		}

		/** The open/close animation grows by this per frame; the console is shown or hidden only after one step. */
		static constexpr float AnimationStep = 0.014f;
		/** The input line holds at most this many bytes of UTF-8 and a terminating zero. */
		static constexpr std::size_t MaxLineLength = 127;

		// The input line and its timers, which the level's ShowConsole(), HideConsole() and OnTextInput() change.

		/** The typed line: at most MaxLineLength bytes, zero-terminated. */
		char _line[MaxLineLength + 1];
		/** The cursor's byte offset into the line. */
		std::size_t _cursor;
		float _caretTime;
		float _animationTime;
		/** The console started the platform's screen text input. */
		bool _textInputStarted;
		Font* GetFont() const noexcept
		{
			return _font;
		}
		/** The font of the console and of every line of the history not drawn with it yet. */
		void SetFont(Font* font);

		/** Appends a line of `type` to the global history. */
		static void WriteLine(MessageType type, Haxel::Containers::StringView line);
		/** Appends an information line to the global history. */
		static void WriteLine(Haxel::Containers::StringView line);
		/** Empties the global history; a new game starts with none. */
		static void ClearHistory();
		static std::size_t GetHistorySize();
		static Haxel::Containers::ArrayView<const ConsoleMessage> GetHistory();

	private:
		/** Where Enter hands the typed line; the line's editing comes with the console's drawing. */
		[[maybe_unused]] LevelHandler* _levelHandler;
		Font* _font;
		bool _isVisible;
	};

	/**
		`text` without the inline formatting tags of rich text: a form feed followed by "[" opens a tag
		that ends with the next "]" (a tag left open drops the rest); a form feed not followed by "[" is
		kept; zero bytes are dropped. Any thread.
	*/
	Haxel::Containers::String StripFormatting(Haxel::Containers::StringView text);
}
