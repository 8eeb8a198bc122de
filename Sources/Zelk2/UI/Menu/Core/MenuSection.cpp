#include "Zelk2/UI/Menu/Core/MenuSection.h"

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** The wait before the first repeat of a held direction, and between the following ones, in frames. */
		constexpr float FirstRepeatDelay = 26.0f;
		constexpr float RepeatDelay = 10.0f;
	}

	MenuSection::MenuSection() : _root(nullptr), _navigationRepeatTime(0.0f) {}

	MenuSection::~MenuSection() = default;

	Vorn::Recti MenuSection::GetClipRectangle(const Vorn::Recti& contentBounds)
	{
		(void)contentBounds;
		return {};
	}

	void MenuSection::OnShow(IMenuContainer* root)
	{
		_root = root;
	}

	void MenuSection::OnHide()
	{
		_root = nullptr;
	}

	void MenuSection::OnLayoutChanged(IMenuContainer* root)
	{
		(void)root;
	}

	void MenuSection::OnDrawClipped(Canvas* canvas)
	{
		(void)canvas;
	}

	void MenuSection::OnDrawOverlay(Canvas* canvas)
	{
		(void)canvas;
	}

	void MenuSection::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		(void)event;
	}

	void MenuSection::OnKeyReleased(const Vorn::KeyboardEvent& event)
	{
		(void)event;
	}

	void MenuSection::OnTextInput(const Vorn::TextInputEvent& event)
	{
		(void)event;
	}

	NavigationFlags MenuSection::GetNavigationFlags()
	{
		return NavigationFlags::AllowAll;
	}

	SectionTransitionInfo MenuSection::GetTransition()
	{
		return SectionTransitionInfo{};
	}

	void MenuSection::HandleNavigationRepeat(float timeMult, bool& up, bool& down, bool& stepped)
	{
		up = false;
		down = false;
		stepped = false;
		if (_root == nullptr) {
			return;
		}
		const bool upPressed = _root->ActionPressed(PlayerAction::Up);
		if (!upPressed && !_root->ActionPressed(PlayerAction::Down)) {
			_navigationRepeatTime = 0.0f;
			return;
		}
		if (_root->ActionHit(PlayerAction::Up) || _root->ActionHit(PlayerAction::Down)) {
			_navigationRepeatTime = FirstRepeatDelay;
		} else {
			if (_navigationRepeatTime <= 0.0f) {
				// Held without ever being hit here: a key the menu masks (the one that changed the bindings, or
				// one held when the section came) starts no repeat until it is pressed anew.
				return;
			}
			_navigationRepeatTime -= timeMult;
			if (_navigationRepeatTime > 0.0f) {
				return;
			}
			_navigationRepeatTime = RepeatDelay;
		}
		if (upPressed) {
			up = true;
		} else {
			down = true;
		}
		stepped = true;
	}
}
