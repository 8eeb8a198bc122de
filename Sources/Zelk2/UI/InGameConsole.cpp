#include "Zelk2/UI/InGameConsole.h"

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Input/InputEvents.h"

namespace Zelk2::UI
{
	namespace
	{
		Haxel::Containers::SmallVector<ConsoleMessage, 0>& history()
		{
			static Haxel::Containers::SmallVector<ConsoleMessage, 0> lines;
			return lines;
		}
	}

	InGameConsole::InGameConsole(LevelHandler* levelHandler)
		: _line{}, _cursor(0), _caretTime(0.0f), _animationTime(1.0f), _textInputStarted(false), _levelHandler(levelHandler), _font(nullptr),
		  _isVisible(false)
	{
	}

	InGameConsole::~InGameConsole() = default;

	void InGameConsole::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		static_cast<void>(event);
	}

	void InGameConsole::SetFont(Font* font)
	{
		_font = font;
		for (ConsoleMessage& message : history()) {
			message.TextFont = font;
		}
	}

	void InGameConsole::WriteLine(MessageType type, Haxel::Containers::StringView line)
	{
		ConsoleMessage& message = history().emplace_back();
		message.Type = type;
		message.Text = line;
	}

	void InGameConsole::WriteLine(Haxel::Containers::StringView line)
	{
		WriteLine(MessageType::Info, line);
	}

	void InGameConsole::ClearHistory()
	{
		history().clear();
	}

	std::size_t InGameConsole::GetHistorySize()
	{
		return history().size();
	}

	Haxel::Containers::ArrayView<const ConsoleMessage> InGameConsole::GetHistory()
	{
		return Haxel::Containers::ArrayView<const ConsoleMessage>(history().data(), history().size());
	}

	Haxel::Containers::String StripFormatting(Haxel::Containers::StringView text)
	{
		Haxel::Containers::SmallVector<char, 4000> result;
		for (std::size_t i = 0; i < text.size(); i++) {
			const char c = text[i];
			if (c == '\f' && i + 1 < text.size() && text[i + 1] == '[') {
				const Haxel::Containers::StringView rest = text.exceptPrefix(i + 2);
				const Haxel::Containers::StringView end = rest.find(']');
				if (end.data() == nullptr) {
					break;
				}
				i = std::size_t(end.data() - text.data());
				continue;
			}
			if (c != '\0') {
				result.push_back(c);
			}
		}
		return Haxel::Containers::String(Haxel::Containers::StringView(result.data(), result.size()));
	}
}
