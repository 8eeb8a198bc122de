// The on-screen touch controls of the HUD: eleven buttons laid out from the touch preferences (a
// d-pad of four direction zones, Fire, Jump, Run, ChangeWeapon, Menu and an invisible Console
// zone), or a floating joystick in place of the d-pad, hit-tested against up to ten fingers.

#include "Zelk2/UI/HUD.h"

#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Input/InputEvents.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/PlayerAction.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/PrecompiledShaders.h"
#include "Zelk2/Resources/GenericGraphicResource.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/UI/HUDContent.h"
#include "Zelk2/UI/Rounding.h"
#include "Zelk2/UI/InGameConsole.h"

#include <algorithm>
#include <cmath>

using Vorn::Colorf;
using Vorn::Rectf;
using Vorn::Vector2f;

namespace Zelk2::UI
{
	namespace
	{
		float rnd(float value)
		{
			return RoundHalfAway(value);
		}

		/** The alignment flags of a preference's anchoring: bottom right, top left, top right, top centre, else bottom left. */
		std::uint32_t alignmentOf(std::uint8_t preference)
		{
			switch (preference) {
				case 1: return std::uint32_t(Alignment::Right | Alignment::Bottom);
				case 2: return std::uint32_t(Alignment::Left | Alignment::Top);
				case 3: return std::uint32_t(Alignment::Right | Alignment::Top);
				case 4: return std::uint32_t(Alignment::Top);
				default: return std::uint32_t(Alignment::Left | Alignment::Bottom);
			}
		}

		// The action's value is its bit position in the pressed-action mask, so bitOf() needs a
		// value from 0 to 31. The picture-only slot's action of -1 must not be shifted like this.
		constexpr std::uint32_t bitOf(PlayerAction action)
		{
			return 1u << std::uint32_t(action);
		}

		/** The direction bits the joystick and the d-pad set: Left, Right, Up, Down and Buttstomp. */
		constexpr std::uint32_t DirectionBits = 0x1F;

		// Looks a finger up by its id, not by its position in the array. The count is clamped
		// first, so a negative or too large one can't lead the loop outside the array. The result
		// points into the event and lives no longer than it; null means the event doesn't carry
		// that finger.
		const Vorn::TouchEvent::Pointer* findPointer(const Vorn::TouchEvent& event, std::int32_t id)
		{
			const std::int32_t count = std::clamp(event.count, 0, Vorn::TouchEvent::MaxPointers);
			for (std::int32_t i = 0; i < count; i++) {
				if (event.pointers[i].id == id) {
					return &event.pointers[i];
				}
			}
			return nullptr;
		}
	}

	// Rebuilds the eleven slots from the preferences: 0 is the d-pad picture, 1 to 4 its direction
	// zones, 5 to 10 the other buttons. X and Y are distances from the anchored edges, not screen
	// positions; GetTouchButtonRect() converts them. CurrentPointerId restarts at -1, meaning that
	// no finger holds the slot.
	void HUD::UpdateTouchControlsLayout()
	{
		const Zelk2::TouchButtonInfo* p = PreferencesCache::TouchButtons;
		const float s0 = p[0].Scale;
		const float D = rnd(133.2f * s0);
		const float E = rnd(32.4f * s0);
		const float x0 = rnd(p[0].X);
		const float y0 = rnd(p[0].Y);
		const std::uint32_t F = alignmentOf(p[0].Alignment);
		// A zone covers a third of the d-pad plus the margin E outside it. At scale 1, D is 133
		// and E is 32, so a zone is rnd(32 + 44.33) = 76 deep.
		const float zone = rnd(E + D / 3.0f);

		// Action -1 makes this slot a picture: the hit tests skip it, while the four zones after
		// it have animation 0 and so are hit-tested but not drawn.
		_touchButtons[0] = TouchButtonInfo{-1, x0, y0, D, D, HudElement::TouchDPad, -1, F};
		// With bottom left anchoring, scale 1 and Y = 0, Up spans 89 to 165 above the screen edge
		// and Down -32 to 44. The zones overlap at the d-pad's corners, where one finger holds two
		// directions at once.
		_touchButtons[1] = TouchButtonInfo{std::int32_t(PlayerAction::Up), x0, rnd(p[0].Y + 2.0f * D / 3.0f), D, zone, 0, -1, F};
		_touchButtons[2] = TouchButtonInfo{std::int32_t(PlayerAction::Down), x0, rnd(p[0].Y - E), D, zone, 0, -1, F};
		// SlideIn lets a finger already on the screen take Left or Right by moving into it, so a
		// thumb can change direction without being lifted. The flag shares Align with the
		// anchoring, which is why readers of the anchoring mask with 0x0F.
		_touchButtons[3] = TouchButtonInfo{std::int32_t(PlayerAction::Left), rnd(p[0].X - E), y0, zone, D, 0, -1, F | SlideIn};
		_touchButtons[4] = TouchButtonInfo{std::int32_t(PlayerAction::Right), rnd(p[0].X + 2.0f * D / 3.0f), y0, zone, D, 0, -1, F | SlideIn};
		// Half the d-pad's side, so the joystick scales with preference record 0 too: 66.5 at
		// scale 1.
		_joystickRadius = D * 0.5f;

		struct Row
		{
			std::int32_t Record;
			PlayerAction Action;
			std::int32_t Animation;
			float Base;
		};
		// Order matters: row i fills slot 5 + i, and joystick mode starts its loops at slot 5 to
		// leave out the d-pad. Console has animation 0, which keeps it touchable but undrawn.
		static constexpr Row Rows[] = {
			{1, PlayerAction::Fire, HudElement::TouchFire, 61.92f},
			{2, PlayerAction::Jump, HudElement::TouchJump, 61.92f},
			{3, PlayerAction::Run, HudElement::TouchRun, 61.92f},
			{4, PlayerAction::ChangeWeapon, HudElement::TouchChangeWeapon, 35.28f},
			{5, PlayerAction::Menu, HudElement::TouchMenu, 35.28f},
			{6, PlayerAction::Console, 0, 35.28f},
		};
		for (std::int32_t i = 0; i < 6; i++) {
			const Row& row = Rows[i];
			const Zelk2::TouchButtonInfo& record = p[row.Record];
			// The base is the side at scale 1, rounded to whole units after scaling: 61.92 gives
			// 62 and 35.28 gives 35.
			const float size = rnd(row.Base * record.Scale);
			_touchButtons[5 + i] = TouchButtonInfo{std::int32_t(row.Action), rnd(record.X), rnd(record.Y), size, size, row.Animation, -1,
				alignmentOf(record.Alignment)};
		}
	}

	// Turns edge distances into a rectangle from the top left of the view. For a view 720 wide, a
	// right-anchored button of width 62 with X = 10 starts at 720 - 62 - 10 = 648.
	// DrawTouchControls() repeats this arithmetic for the button's centre, so change both together
	// or the picture leaves its touch area.
	Rectf HUD::GetTouchButtonRect(const TouchButtonInfo& button) const
	{
		const float W = float(ViewSize.X);
		const float H = float(ViewSize.Y);
		const Alignment align = Alignment(button.Align & 0x0F);
		float left;
		if ((align & Alignment::Right) == Alignment::Right) {
			left = W - button.Width - button.X;
		} else if ((align & Alignment::Left) == Alignment::Left) {
			left = button.X;
		} else {
			// Neither Left nor Right means centred, and X is ignored. The halving is in integers,
			// as in DrawTouchControls(): a view 721 wide has its centre at 360.
			left = float(ViewSize.X / 2) - button.Width / 2.0f;
		}
		const float top = ((align & Alignment::Bottom) == Alignment::Bottom ? H - button.Height - button.Y : button.Y);
		return Rectf(left, top, button.Width, button.Height);
	}

	namespace
	{
		bool isInside(const Rectf& rect, float px, float py)
		{
			// Both edges count as inside, so a finger exactly on the border shared by two
			// rectangles hits both.
			return rect.X <= px && px <= rect.X + rect.W && rect.Y <= py && py <= rect.Y + rect.H;
		}
	}

	// Gives the button to the finger and sets its action's bit. The caller must have ruled out a
	// negative action, as the shift would be undefined. Down sets Buttstomp along with its own
	// bit, and ReleaseTouchButton() has to clear the same pair.
	void HUD::PressTouchButton(TouchButtonInfo& button, std::int32_t pointerId, std::uint32_t& pressedActions)
	{
		button.CurrentPointerId = pointerId;
		pressedActions |= 1u << std::uint32_t(button.Action);
		if (button.Action == std::int32_t(PlayerAction::Down)) {
			pressedActions |= bitOf(PlayerAction::Buttstomp);
		}
	}

	void HUD::ReleaseTouchButton(TouchButtonInfo& button, std::uint32_t& pressedActions)
	{
		button.CurrentPointerId = -1;
		// Clearing the bit outright is enough because no two slots share an action, so no other
		// button can still be holding it.
		pressedActions &= ~(1u << std::uint32_t(button.Action));
		if (button.Action == std::int32_t(PlayerAction::Down)) {
			pressedActions &= ~bitOf(PlayerAction::Buttstomp);
		}
	}

	// Ends the joystick's hold and zeroes the direction along with its five bits; otherwise the
	// player would go on moving after the finger is gone. The origin and current point may stay
	// stale, since the next press sets both before the active flag matters again.
	void HUD::StopJoystick(std::uint32_t& pressedActions, Vector2f& joystickDirection)
	{
		_isJoystickActive = false;
		_joystickPointerId = -1;
		joystickDirection = Vector2f(0.0f, 0.0f);
		pressedActions &= ~DirectionBits;
	}

	// Pointer coordinates arrive as fractions of the view and are scaled by its size before hit
	// testing. `pressedActions` and `joystickDirection` are updated in place and keep their state
	// between events, so a press lasts until a later event releases it.
	void HUD::HandleTouchEvent(const Vorn::TouchEvent& event, std::uint32_t& pressedActions, Vector2f& joystickDirection)
	{
		// Restarted by whatever touch event comes in, even one that hits no button.
		_touchButtonsTimer = TouchShownFrames;
		if (_levelHandler != nullptr) {
			const Vorn::Vector2i size = _levelHandler->GetViewSize();
			// An empty view size is ignored and the previous one kept, because a zero size would
			// collapse every finger position to the corner.
			if (size.X > 0 && size.Y > 0) {
				ViewSize = size;
			}
		}
		const float W = float(ViewSize.X);
		const float H = float(ViewSize.Y);
		const bool joystickMode = PreferencesCache::TouchJoystick;
		const std::int32_t firstButton = (joystickMode ? 5 : 0);

		switch (event.type) {
			case Vorn::TouchEventType::Down:
			case Vorn::TouchEventType::PointerDown: {
				const Vorn::TouchEvent::Pointer* finger = findPointer(event, event.actionIndex);
				if (finger == nullptr) {
					return;
				}
				const float px = finger->x * W;
				const float py = finger->y * H;
				// The joystick starts where the finger lands, in the left half and below the top
				// fifth: in a 720 × 405 view, x under 360 and y over 81. While one finger owns it,
				// a second can't take it over. No direction is set until a Move event.
				if (joystickMode && _joystickPointerId == -1 && px < W * 0.5f && py > H * 0.2f) {
					_isJoystickActive = true;
					_joystickOrigin = _joystickCurrent = Vector2f(px, py);
					_joystickPointerId = finger->id;
				}
				// The loop doesn't stop at the first hit: a finger in a d-pad corner must press
				// both zones. A button that is already held keeps its first finger.
				for (std::int32_t i = firstButton; i < TouchButtonCount; i++) {
					TouchButtonInfo& button = _touchButtons[i];
					if (button.Action >= 0 && button.CurrentPointerId == -1 && isInside(GetTouchButtonRect(button), px, py)) {
						PressTouchButton(button, finger->id, pressedActions);
					}
				}
				break;
			}
			// Up releases the joystick and the held buttons whichever finger they belong to,
			// whereas PointerUp below releases just what the lifted finger holds.
			case Vorn::TouchEventType::Up:
				if (joystickMode && _isJoystickActive) {
					StopJoystick(pressedActions, joystickDirection);
				}
				for (std::int32_t i = firstButton; i < TouchButtonCount; i++) {
					if (_touchButtons[i].Action >= 0 && _touchButtons[i].CurrentPointerId != -1) {
						ReleaseTouchButton(_touchButtons[i], pressedActions);
					}
				}
				break;
			case Vorn::TouchEventType::PointerUp:
				if (joystickMode && _isJoystickActive && _joystickPointerId == event.actionIndex) {
					StopJoystick(pressedActions, joystickDirection);
				}
				for (std::int32_t i = firstButton; i < TouchButtonCount; i++) {
					if (_touchButtons[i].Action >= 0 && _touchButtons[i].CurrentPointerId != -1 && _touchButtons[i].CurrentPointerId == event.actionIndex) {
						ReleaseTouchButton(_touchButtons[i], pressedActions);
					}
				}
				break;
			case Vorn::TouchEventType::Move: {
				if (joystickMode && _isJoystickActive) {
					// If the event doesn't carry the joystick's finger, the last direction and its
					// bits stay as they are.
					if (const Vorn::TouchEvent::Pointer* finger = findPointer(event, _joystickPointerId)) {
						_joystickCurrent = Vector2f(finger->x * W, finger->y * H);
						const Vector2f d(_joystickCurrent.X - _joystickOrigin.X, _joystickCurrent.Y - _joystickOrigin.Y);
						const float length = std::sqrt(d.X * d.X + d.Y * d.Y);
						Vector2f direction(0.0f, 0.0f);
						// Movement of up to one unit counts as no direction. Beyond that the
						// offset is divided by the radius, or by its own length once past the
						// radius, so the result is never longer than about 1. With radius 66.5, an
						// offset of (40, 30) has length 50 and gives about (0.60, 0.45), which
						// presses Right alone.
						if (length > 1.0f) {
							const float ratio = length / _joystickRadius;
							direction = (ratio > 1.0f ? d * (1.0f / length) : d * (1.0f / _joystickRadius));
						}
						// The direction bits are rebuilt from nothing on each handled move, so
						// easing the stick back below a threshold releases its action.
						pressedActions &= ~DirectionBits;
						if (direction.X < -0.2f) {
							pressedActions |= bitOf(PlayerAction::Left);
						} else if (direction.X > 0.2f) {
							pressedActions |= bitOf(PlayerAction::Right);
						}
						if (direction.Y < -0.6f) {
							pressedActions |= bitOf(PlayerAction::Up);
						} else if (direction.Y > 0.75f) {
							pressedActions |= bitOf(PlayerAction::Down) | bitOf(PlayerAction::Buttstomp);
						} else if (direction.Y > 0.6f) {
							pressedActions |= bitOf(PlayerAction::Down);
						}
						joystickDirection = direction;
					}
				}

				// Buttons without SlideIn can be taken by a moving finger only while the first
				// player is in water or has an active modifier. Otherwise they need a fresh press,
				// so a sliding thumb doesn't set them off.
				bool mayTakeBySliding = false;
				if (_levelHandler != nullptr) {
					const auto players = _levelHandler->GetPlayers();
					if (!players.empty() && players[0] != nullptr) {
						const Actors::Player* first = players[0];
						mayTakeBySliding = (first->_inWater || first->_activeModifier != Actors::Player::Modifier::None);
					}
				}
				const std::int32_t count = std::clamp(event.count, 0, Vorn::TouchEvent::MaxPointers);
				for (std::int32_t i = firstButton; i < TouchButtonCount; i++) {
					TouchButtonInfo& button = _touchButtons[i];
					if (button.Action < 0) {
						continue;
					}
					const Rectf rect = GetTouchButtonRect(button);
					if (button.CurrentPointerId == -1) {
						if ((button.Align & SlideIn) == 0 && !mayTakeBySliding) {
							continue;
						}
						// The first finger found inside takes the button, even if it already holds
						// another one or the joystick.
						for (std::int32_t f = 0; f < count; f++) {
							if (isInside(rect, event.pointers[f].x * W, event.pointers[f].y * H)) {
								PressTouchButton(button, event.pointers[f].id, pressedActions);
								break;
							}
						}
					} else {
						const Vorn::TouchEvent::Pointer* finger = findPointer(event, button.CurrentPointerId);
						// A held button is let go when its finger leaves the rectangle or is
						// absent from the event. Sliding from Left to Right thus releases one and
						// presses the other in the same pass, with both held where they overlap.
						if (finger == nullptr || !isInside(rect, finger->x * W, finger->y * H)) {
							ReleaseTouchButton(button, pressedActions);
						}
					}
				}
				break;
			}
			default: break;
		}
	}

	// The full-height strip between the d-pad and the widest reach of Fire, Jump and Run, counting
	// those anchored right, with a gap of 8 on either side. With scale 1, d-pad X = 10 and button
	// X = 20, a view 720 wide leaves 720 - 151.2 - 89.92 = 478.88.
	Rectf HUD::GetTouchFreeRect() const
	{
		const Zelk2::TouchButtonInfo* p = PreferencesCache::TouchButtons;
		const float left = 133.2f * p[0].Scale + p[0].X + 8.0f;
		float right = 0.0f;
		for (std::int32_t k = 1; k <= 3; k++) {
			if (p[k].Alignment == 1 || p[k].Alignment == 3) {
				right = std::max(right, 61.92f * p[k].Scale + p[k].X + 8.0f);
			}
		}
		return Rectf(left, 0.0f, float(ViewSize.X) - left - right, float(ViewSize.Y));
	}

	void HUD::DrawTouchControls()
	{
		const Actors::Player* first = nullptr;
		bool consoleOpen = false;
		if (_levelHandler != nullptr) {
			const auto players = _levelHandler->GetPlayers();
			first = (players.empty() ? nullptr : players[0]);
			const InGameConsole* console = _levelHandler->GetConsole();
			consoleOpen = (console != nullptr && console->IsVisible());
		}
		const bool joystickMode = PreferencesCache::TouchJoystick;
		const float W = float(ViewSize.X);
		const float H = float(ViewSize.Y);
		for (std::int32_t i = (joystickMode ? 5 : 0); i < TouchButtonCount; i++) {
			const TouchButtonInfo& button = _touchButtons[i];
			const bool menuOrConsole = (button.Action == std::int32_t(PlayerAction::Menu) || button.Action == std::int32_t(PlayerAction::Console));
			// Without a first player, gameplay buttons are left out, but Menu stays so that there
			// is still something to press.
			if (first == nullptr && !menuOrConsole) {
				continue;
			}
			std::int32_t animation = button.Animation;
			// An open console hides the other buttons and swaps Menu's picture; the hit tests in
			// HandleTouchEvent() don't depend on this.
			if (consoleOpen) {
				if (button.Action != std::int32_t(PlayerAction::Menu)) {
					continue;
				}
				animation = HudElement::TouchMenuConsole;
			}
			if (animation == 0 || _metadata == nullptr) {
				continue;
			}
			const Resources::AnimationEntry* a = _metadata->FindAnimation(AnimState(animation));
			if (a == nullptr || a->Graphics == nullptr || a->Graphics->Texture == nullptr) {
				continue;
			}
			const Alignment align = Alignment(button.Align & 0x0F);
			float cx;
			if ((align & Alignment::Right) == Alignment::Right) {
				cx = W - button.Width / 2.0f - button.X;
			} else if ((align & Alignment::Left) == Alignment::Left) {
				cx = button.X + button.Width / 2.0f;
			} else {
				cx = float(ViewSize.X / 2);
			}
			const float cy = ((align & Alignment::Bottom) == Alignment::Bottom ? H - button.Height / 2.0f - button.Y : button.Y + button.Height / 2.0f);
			const bool running = (first != nullptr && first->_isRunning);
			const Colorf color = (button.Action == std::int32_t(PlayerAction::Run) && running ? Colorf(0.6f, 0.6f, 0.6f, 1.0f) : Colorf(1.0f, 1.0f, 1.0f, 1.0f));
			DrawPalettedTexture(*a->Graphics->Texture, Vector2f(rnd(cx - button.Width / 2.0f), rnd(cy - button.Height / 2.0f)), 400,
				Vector2f(button.Width, button.Height), Vorn::Vector4f(1.0f, 0.0f, 1.0f, 0.0f), color, false, -1);
		}

		if (joystickMode && _isJoystickActive) {
			Vorn::Shader* program = ContentResolver::Get().GetPrecompiledShader(Rendering::PrecompiledShader::TouchCircle);
			if (program == nullptr || program->GetShaderProgram() == nullptr) {
				return;
			}
			const float R = _joystickRadius;
			Vector2f offset(_joystickCurrent.X - _joystickOrigin.X, _joystickCurrent.Y - _joystickOrigin.Y);
			const float length = std::sqrt(offset.X * offset.X + offset.Y * offset.Y);
			// The knob is held at the rim when the finger goes further: radius 66.5 and offset
			// (133, 0) draw it at (66.5, 0). The stored finger position isn't changed.
			if (length > R && length > 0.0f) {
				offset = offset * (R / length);
			}
			DrawTouchCircle(program, _joystickOrigin.X, _joystickOrigin.Y, R, 0.78f, Colorf(1.0f, 1.0f, 1.0f, 0.24f));
			DrawTouchCircle(program, _joystickOrigin.X, _joystickOrigin.Y, R, 0.9f, Colorf(1.0f, 1.0f, 1.0f, 0.44f));
			DrawTouchCircle(program, _joystickOrigin.X + offset.X, _joystickOrigin.Y + offset.Y, 0.28f * R, 0.0f, Colorf(1.0f, 1.0f, 1.0f, 0.32f));
		}
	}

	void HUD::DrawTouchCircle(Vorn::Shader* program, float cx, float cy, float r, float inner, const Colorf& color)
	{
		// The queue is checked before a command is rented, so no command is taken that couldn't be
		// queued.
		Vorn::RenderQueue* queue = GetCurrentRenderQueue();
		if (queue == nullptr || program == nullptr) {
			return;
		}
		Vorn::RenderCommand* command = RentRenderCommand();
		Vorn::Material& material = command->GetMaterial();
		if (material.SetShader(program)) {
			material.ReserveUniformsDataMemory();
			command->GetGeometry().SetDrawParameters(Vorn::RHI::PrimitiveType::TriangleStrip, 0, 4);
		}
		material.SetTexture(0, nullptr);
		// Colour by its alpha, alpha added as premultiplied: the material's alpha rule for these factors.
		material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
		// The lookups are refreshed after the shader is chosen and before the uniforms are
		// fetched, since they belong to that shader. Each uniform is set only if found.
		command->RefreshUniformLookups();
		if (auto* texRect = command->GetTexRectUniform()) {
			texRect->SetFloatValue(inner, 0.018f, 0.0f, 0.0f);
		}
		if (auto* spriteSize = command->GetSpriteSizeUniform()) {
			spriteSize->SetFloatValue(2.0f * r * DrawScale, 2.0f * r * DrawScale);
		}
		if (auto* colorUniform = command->GetColorUniform()) {
			const Colorf c = color * DrawColor;
			colorUniform->SetFloatValue(c.R, c.G, c.B, c.A);
		}
		// Rounding happens in HUD units before scaling: with DrawScale 2, a left edge of 10.4
		// becomes 10 and then 20, plus DrawOffset. The size goes through the sprite size uniform,
		// so the matrix carries just the position.
		const Vector2f at = Vector2f(rnd(cx - r), rnd(cy - r)) * DrawScale + DrawOffset;
		Vorn::Matrix4x4f transformation;
		transformation[3] = Vorn::Vector4f(at.X, at.Y, 0.0f, 1.0f);
		command->SetTransformation(transformation);
		command->SetLayer(401);
		queue->AddCommand(command);
	}
}
