#include "Zelk2/UI/Menu/SimpleMessageSection.h"

namespace Zelk2::UI::Menu
{
	SimpleMessageSection::SimpleMessageSection(Haxel::Containers::StringView text, float fade) : _text(text), _fade(fade) {}

	void SimpleMessageSection::Show(IMenuContainer* container, Haxel::Containers::StringView text, bool fadeIn)
	{
		container->SwitchToSection(std::make_unique<SimpleMessageSection>(text, fadeIn ? 0.0f : 1.0f));
	}
}
