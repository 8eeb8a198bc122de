/*
 * Shows one message over a panel until the player confirms it by action or touch. Show hands a new
 * section to the container, and _progress then drives the optional opening wipe: OnUpdate advances
 * it and OnDrawOverlay draws it until it reaches 1. Dismissal works the same from OnUpdate and
 * OnTouchEvent, with a sound followed by leaving the section.
 */
#include "Zelk2/UI/Menu/SimpleMessageSection.h"

#include "Vorn/Base/I18n.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"

#include <algorithm>

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** The wipe opens in about 40 frames. */
		constexpr float OpeningStep = 0.025f;
		constexpr float BackBandHeight = 80.0f;
	}

	// A progress of 1 stands for a finished wipe, so the section opens without one.
	SimpleMessageSection::SimpleMessageSection(Haxel::Containers::StringView text, float progress) : _text(text), _progress(progress) {}

	SimpleMessageSection::~SimpleMessageSection() = default;

	void SimpleMessageSection::Show(IMenuContainer* container, Haxel::Containers::StringView text, bool withWipe)
	{
		// The container must not be null; it is handed ownership of the new section.
		container->SwitchToSection(std::make_unique<SimpleMessageSection>(text, withWipe ? 0.0f : 1.0f));
	}

	void SimpleMessageSection::OnUpdate(float timeMult)
	{
		if (_progress < 1.0f) {
			// Capped at exactly 1, the value at which the overlay stops being drawn.
			_progress = std::min(_progress + OpeningStep * timeMult, 1.0f);
		}
		// The message may be dismissed while the wipe still opens.
		if (_root != nullptr && (_root->ActionHit(PlayerAction::Menu) || _root->ActionHit(PlayerAction::Fire))) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
			_root->LeaveSection();
		}
	}

	void SimpleMessageSection::OnDraw(Canvas* canvas)
	{
		(void)canvas;
		if (_root == nullptr) {
			return;
		}
		const Vorn::Recti bounds = _root->GetContentBounds();
		const float centerX = float(bounds.X) + float(bounds.W) * 0.5f;
		const float top = float(bounds.Y);
		// Flipped vertically, 70 % of the image's height.
		_root->DrawElementRegion(MenuElement::PanelBody, centerX, top + 29.0f, 550, Alignment::Top, Vorn::Colorf(0.0f, 0.0f, 0.0f, 1.0f), Vorn::Vector2f(680.0f, 200.0f),
			Vorn::Vector4f(1.0f, 0.0f, -0.7f, 0.7f));
		_root->DrawElement(MenuElement::PanelEdges, 0, centerX, top + 31.0f, 600, Alignment::Center, Vorn::Colorf(), 1.6f, 1.0f);

		// One counter for both texts: the wave runs on from the message into the hint.
		std::int32_t charOffset = 0;
		_root->DrawStringShadow(_text, charOffset, centerX, top + 1.0f, 700, Alignment::Top, Font::DefaultColor, 0.9f, 0.4f, 0.6f, 0.6f, 0.6f, 0.9f, 1.2f);
		// Drawn second because it carries on with the counter left by the message; its place is
		// measured up from the bottom of the content bounds.
		_root->DrawStringShadow(Vorn::I18n::Get().GetTranslation("Press \f[c:#d0705d]Fire\f[/c] to continue"), charOffset, centerX,
			top + float(bounds.H) - 50.0f, 700, Alignment::Bottom, Font::DefaultColor, 0.9f, 0.4f, 0.6f, 0.6f, 0.6f, 0.9f, 1.2f);
	}

	void SimpleMessageSection::OnDrawOverlay(Canvas* canvas)
	{
		if (_progress < 1.0f) {
			DrawTransitionOverlay(canvas, _progress);
		}
	}

	void SimpleMessageSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		// Only the first finger's press counts; moves, releases and further fingers are ignored.
		if (event.type != Vorn::TouchEventType::Down || _root == nullptr) {
			return;
		}
		Vorn::Vector2f position;
		// The position is read only after the call reports success. Touches 80 pixels or more
		// below the top do nothing.
		if (GetChangedTouchPosition(event, viewSize, position) && position.Y < BackBandHeight) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
			_root->LeaveSection();
		}
	}
}
