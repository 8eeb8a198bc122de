// The weapon wheel: while a gamepad holds ChangeWeapon, a ring of weapon slots opens around the
// centre of the player's view; the left stick points at a slot and releasing the button takes the
// highlighted weapon, a short press the next one. Its arcs and sectors are meshes of each wheel's
// own vertex array, drawn through each wheel's own command pool.

#include "Zelk2/UI/HUD.h"

#include "Shared/Base/Format.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Graphics/Material.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/Texture.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/PlayerAction.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Rendering/PlayerViewport.h"
#include "Zelk2/Resources/GenericGraphicResource.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/HUDContent.h"
#include "Zelk2/UI/Rounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using Vorn::Colorf;
using Vorn::Rectf;
using Vorn::Vector2f;
using Zelk2::Actors::Player;

namespace Zelk2::UI
{
	namespace
	{
		constexpr float Pi = 3.14159265358979f;
		constexpr float TwoPi = 2.0f * Pi;
		constexpr float OpenFrames = 20.0f;
		/** A release before this much opening is a short press: the next weapon. */
		constexpr float ShortPressFrames = 10.0f;
		constexpr std::int32_t WeaponCount = std::int32_t(Actors::WeaponType::Count);

		float rnd(float value)
		{
			return RoundHalfAway(value);
		}

		float clamp01(float value)
		{
			return std::clamp(value, 0.0f, 1.0f);
		}

		// Uses the same non-zero test as the drawing loop, so with empty slots hidden the count
		// agrees with the number of slots drawn.
		std::int32_t weaponsWithAmmo(const Player* player)
		{
			std::int32_t count = 0;
			for (std::int32_t k = 0; k < WeaponCount; k++) {
				count += (player->_inventory.weaponAmmo[k] != 0 ? 1 : 0);
			}
			return count;
		}
	}

	// Still answers 1 while the wheel closes, because Anim needs some updates to run down to zero
	// after the release. An index outside 0 to 3 gives 0.
	std::int32_t HUD::GetWeaponWheelState(std::int32_t playerIndex) const noexcept
	{
		return (playerIndex >= 0 && playerIndex < 4 && _weaponWheel[playerIndex].Anim > 0.0f ? 1 : 0);
	}

	float HUD::GetWeaponWheelAnimation(std::int32_t playerIndex) const noexcept
	{
		return (playerIndex >= 0 && playerIndex < 4 ? _weaponWheel[playerIndex].Anim : 0.0f);
	}

	// Runs the wheel's timing for one player: Anim climbs to 20 while the button is held and falls
	// twice as fast afterwards. It also sets SlotCount, by which DrawWeaponWheel divides the
	// circle, so it has to run before that frame's drawing.
	void HUD::UpdateWeaponWheel(float timeMult, Player* player, std::int32_t playerIndex)
	{
		if (playerIndex < 0 || playerIndex >= 4 || _levelHandler == nullptr) {
			return;
		}
		WeaponWheelState& wheel = _weaponWheel[playerIndex];
		const std::int32_t n = weaponsWithAmmo(player);
		const std::int32_t slots = (PreferencesCache::ShowAllWeaponWheelSlots ? WeaponCount : n);
		wheel.SlotCount = 0;
		// The player's own frame would move 1 on to 2 and 3 back to 0.
		if (wheel.PlayerState == 1) {
			wheel.PlayerState = 2;
		} else if (wheel.PlayerState == 3) {
			wheel.PlayerState = 0;
		}

		const bool blocked = PreferencesCache::WeaponWheel == 0 || (_levelHandler->IsReforged() && !(player->_controllable && player->_controllableExternal)) ||
			player->_playerType == Actors::PlayerType::Zivo;
		if (blocked) {
			// A block in the middle of a choice drops the selection without taking a weapon. Anim
			// is left to run down below, so that the frozen axes are still released at its end.
			if (wheel.Anim > 0.0f) {
				wheel.Shown = false;
				wheel.SelectedWeapon = -1;
			}
		} else {
			bool isGamepad = false;
			if (_levelHandler->IsActionPressedEx(player, PlayerAction::ChangeWeapon, true, isGamepad) && isGamepad) {
				wheel.Shown = true;
				// With fewer than two usable weapons there is nothing to choose: a closed wheel
				// stays closed, and an open one falls through to the countdown.
				if (n > 1) {
					wheel.SlotCount = slots;
					if (wheel.Anim < OpenFrames) {
						wheel.Anim = std::min(wheel.Anim + timeMult, OpenFrames);
					}
					// Returning here skips the countdown at the end, which would take off more
					// than was just added.
					return;
				}
			} else if (wheel.Anim > 0.0f) {
				// With timeMult 1, a button held for 9 updates leaves Anim at 9 and switches to
				// the next weapon; held for 10 updates it leaves 10 and takes the selected one.
				if (wheel.Anim < ShortPressFrames) {
					// Shown is cleared at the first update after the release. Without this test a
					// closing wheel, on its way from 20 down past 10, would switch weapons again
					// in its last updates.
					if (wheel.Shown) {
						player->SwitchToNextWeapon();
					}
				} else {
					const std::int32_t s = wheel.SelectedWeapon;
					// The ammo is tested again because the weapon may have run out since
					// DrawWeaponWheel stored it. The range test has to come first, as s indexes
					// the array.
					if (s >= 0 && s < WeaponCount && player->_inventory.weaponAmmo[s] != 0) {
						if (player->_weaponLoopSoundType != 255) {
							// The type is copied before it becomes 255, the value for no loop,
							// because the copy still picks the sound's name. The sound pointer is
							// cleared last, since the stop call needs it.
							const std::uint8_t kind = player->_weaponLoopSoundType;
							player->_weaponLoopSoundType = 255;
							_levelHandler->StopSfx(player, kind == 9 ? "WeaponThunderbolt" : "WeaponToaster", player->_weaponLoopSound.get());
							player->_weaponLoopSound = nullptr;
						}
						player->SetCurrentWeapon(Actors::WeaponType(s), 1);
						player->_weaponCooldown = 1.0f;
					} else if (s != -1) {
						player->PlaySfx("ChangeWeapon", 1.0f, 1.0f);
					}
				}
				wheel.Shown = false;
				// Resetting the selection makes the choice happen once: later updates of the same
				// closing find -1 and neither switch nor play a sound.
				wheel.SelectedWeapon = -1;
				wheel.SlotCount = (n > 1 ? slots : 0);
			}
		}

		if (wheel.Anim > 0.0f) {
			wheel.Anim -= 2.0f * timeMult;
			if (wheel.Anim <= 0.0f) {
				wheel.Anim = 0.0f;
				// Undoes the freeze that DrawWeaponWheel set when it first drew this opening, so
				// the next opening takes a new copy of the axes.
				_levelHandler->GetPlayerInput(playerIndex).AxesFrozen = false;
				if (wheel.PlayerState == 2) {
					wheel.PlayerState = 3;
				}
			}
		}
	}

	// Raises a radius to the power 0.65 and remembers the last two results. Drawing a highlighted
	// slot uses both R2 and R2 + 1, which would push each other out of a single entry. A hit on
	// the older entry swaps the two, so a miss replaces the one used longest ago.
	float HUD::RadiusPower(WeaponWheelState& wheel, float radius)
	{
		if (radius == wheel.LastRadius) {
			return wheel.LastRadiusPow;
		}
		if (radius == wheel.PrevRadius) {
			std::swap(wheel.LastRadius, wheel.PrevRadius);
			std::swap(wheel.LastRadiusPow, wheel.PrevRadiusPow);
			return wheel.LastRadiusPow;
		}
		wheel.PrevRadius = wheel.LastRadius;
		wheel.PrevRadiusPow = wheel.LastRadiusPow;
		wheel.LastRadius = radius;
		// The lower bound keeps a negative radius from giving NaN under a fractional power.
		wheel.LastRadiusPow = std::pow(std::max(radius, 0.0f), 0.65f);
		return wheel.LastRadiusPow;
	}

	// Besides drawing, this reads the stick and stores SelectedWeapon, which UpdateWeaponWheel
	// acts on at the release. The choice therefore depends on the wheel having been drawn.
	void HUD::DrawWeaponWheel(Player* player, std::int32_t playerIndex, const Rectf& view)
	{
		if (playerIndex < 0 || playerIndex >= 4 || _levelHandler == nullptr || _metadata == nullptr) {
			return;
		}
		WeaponWheelState& wheel = _weaponWheel[playerIndex];
		// The counts tell this frame's drawing, also when nothing is drawn.
		wheel.RenderCommandsUsed = 0;
		wheel.VerticesUsed = 0;
		if (wheel.Anim <= 0.0f) {
			return;
		}
		// A wheel kept open while its slots went (blocked meanwhile) has nothing to divide the circle by.
		if (wheel.SlotCount <= 0) {
			return;
		}
		Resources::AnimationEntry* textureAnimation = _metadata->FindAnimation(AnimState(HudElement::WheelTexture));
		if (textureAnimation == nullptr || textureAnimation->Graphics == nullptr) {
			return;
		}
		const Vorn::Texture* texture = textureAnimation->Graphics->Texture.get();

		LevelHandler::PlayerInput& input = _levelHandler->GetPlayerInput(playerIndex);
		// The copy is taken once per opening, since AxesFrozen stays set until Anim is back at 0.
		// The pointing below keeps reading the live Axes.
		if (!input.AxesFrozen) {
			input.AxesFrozen = true;
			input.FrozenAxes[0] = input.Axes[0];
			input.FrozenAxes[1] = input.Axes[1];
		}
		if (wheel.PlayerState == 0 && player->_sugarRushLeft <= 0.0f && wheel.Anim >= 2.0f) {
			wheel.PlayerState = 1;
		}

		// The wheel shrinks with the shorter side of the view: 200 gives a scale of 0.68 and a
		// maxRadius of 93.68. From about 295 upwards the scale stays 1, where the same formula
		// gives 134.
		float s = std::min(view.W, view.H) * 0.0034f;
		float maxRadius;
		if (s > 1.0f) {
			s = 1.0f;
			maxRadius = 134.0f;
		} else {
			maxRadius = s * 90.0f * 1.4f + 8.0f;
		}
		Vector2f cameraOffset;
		for (const std::unique_ptr<Rendering::PlayerViewport>& viewport : _levelHandler->GetViewports()) {
			if (viewport->GetTarget() == player) {
				cameraOffset = viewport->_clampOffset;
				break;
			}
		}
		// The wheel follows the camera offset only as far as a circle of maxRadius still fits the
		// view; in a smaller view the limit is 0 and it stays centred.
		const float ex = std::max(view.W / 2.0f - maxRadius, 0.0f);
		const float ey = std::max(view.H / 2.0f - maxRadius, 0.0f);
		const float cx = view.X + view.W / 2.0f + rnd(std::clamp(cameraOffset.X, -ex, ex));
		const float cy = view.Y + view.H / 2.0f + rnd(std::clamp(cameraOffset.Y, -ey, ey));
		const float slot = TwoPi / float(wheel.SlotCount);

		const float ax = input.Axes[0];
		const float ay = input.Axes[1];
		std::int32_t index = -1;
		float length = 0.0f;
		float angle = 0.0f;
		// Below this threshold index stays -1 and no slot is highlighted, but SelectedWeapon keeps
		// the last weapon pointed at.
		if (std::abs(ax) + std::abs(ay) >= 0.5f) {
			angle = std::atan2(ay, ax);
			if (angle < 0.0f) {
				angle += TwoPi;
			}
			// Turns the angle so that sector 0 is centred at the top. With 4 slots, a stick pushed
			// up gives 3π/2, then b = π/4 and index 0; pushed right it gives 0, then b = 3π/4 and
			// index 1.
			float b = Pi / 2.0f + angle + slot / 2.0f;
			if (b >= TwoPi) {
				b -= TwoPi;
			}
			index = std::int32_t(float(wheel.SlotCount) * b / TwoPi);
			length = std::sqrt(ax * ax + ay * ay);
		}
		const bool indexValid = (index >= 0 && index <= 9);

		// Allocated once at full size with four floats per vertex (x, y, u, v). It must not be
		// reallocated during a frame, because commands already queued hold pointers into it.
		if (wheel.Vertices == nullptr) {
			wheel.Vertices = std::make_unique<float[]>(std::size_t(WeaponWheelState::MaxVertices) * 4);
		}

		const float t = wheel.Anim / OpenFrames;
		// The opening starts fast and slows down: half way, at t = 0.5, e is already 0.875.
		const float e = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
		const float R1 = (70.0f * e + 20.0f) * s;
		const float R2 = (50.0f * e + 10.0f) * s;

		const float m = length * e * 1.5f - 0.6f;
		if (m > 0.0f) {
			DrawElement(HudElement::WheelPointer, -1, 105, Alignment::Center, Colorf(1.0f, 1.0f, 1.0f, std::min(m, 1.0f)), cx, cy, s * e, s * e, angle, true);
		}

		// Pointing at an empty slot keeps the earlier selection highlighted. Indexing the ammo
		// with index works because with all slots shown the slot number equals the weapon number.
		const bool keep = PreferencesCache::ShowAllWeaponWheelSlots && indexValid && player->_inventory.weaponAmmo[index] == 0;
		const bool withAmmo = (PreferencesCache::WeaponWheel == 2);
		std::int32_t charOffset = 0;
		float a = -Pi / 2.0f;
		std::int32_t counter = 0;
		for (std::int32_t k = 0; k < WeaponCount; k++) {
			const std::uint16_t ammo = player->_inventory.weaponAmmo[k];
			const bool has = (ammo != 0);
			if (!has && !PreferencesCache::ShowAllWeaponWheelSlots) {
				continue;
			}
			// Each slot fills 80 percent of its share, so 4 slots give arcs of 72 degrees with
			// gaps of 18.
			const float start = a - 0.4f * slot;
			const float end = a + 0.4f * slot;
			if (has) {
				const bool highlighted = (keep ? k == wheel.SelectedWeapon : counter == index);
				if (highlighted) {
					wheel.SelectedWeapon = k;
				}
				Vector2f q(cx + std::cos(a) * R1, cy + std::sin(a) * R1);
				const std::int32_t icon = GetWeaponIconAnimation(player, std::uint8_t(k), q);
				const Colorf arcColor = (highlighted ? Colorf(1.0f, 0.8f, 0.5f, clamp01(t)) : Colorf(1.0f, 1.0f, 1.0f, clamp01(0.9f * t)));
				const Colorf iconColor = (highlighted ? Colorf(1.0f, 1.0f, 1.0f, clamp01(t)) : Colorf(1.0f, 1.0f, 1.0f, clamp01(0.7f * t)));
				const float iconScale = (highlighted ? 1.0f : 0.9f);

				DrawElement(HudElement::WheelGlow, -1, 70, Alignment::Center, Colorf(0.0f, 0.0f, 0.0f, clamp01(0.6f * t)), q.X, q.Y, 5.0f, 5.0f);
				const Resources::AnimationEntry* iconAnimation = _metadata->FindAnimation(AnimState(icon));
				float ix = rnd(q.X), iy = rnd(q.Y);
				Alignment iconAlignment = Alignment::Center;
				// With a known frame size the top left corner is rounded rather than the centre,
				// which keeps icons of odd size on whole pixels too.
				if (iconAnimation != nullptr && iconAnimation->Graphics != nullptr) {
					ix = rnd(q.X - float(iconAnimation->Graphics->FrameSize.X) * iconScale / 2.0f);
					iy = rnd(q.Y - float(iconAnimation->Graphics->FrameSize.Y) * iconScale / 2.0f);
					iconAlignment = Alignment::TopLeft;
				}
				bool drawn = false;
				if (k == 0 && player->_paletteSlot >= 0) {
					if (_metadataPaletted == nullptr) {
						_metadataPaletted = ContentResolver::Get().RequestMetadata(HudMetadataPath, true);
					}
					drawn = DrawElementPaletted(icon, 110, iconAlignment, iconColor, ix, iy, player->_paletteSlot, iconScale, iconScale);
				}
				if (!drawn) {
					DrawElement(icon, -1, 110, iconAlignment, iconColor, ix, iy, iconScale, iconScale);
				}

				if (withAmmo && _smallFont != nullptr) {
					const Haxel::Containers::String text = AmmoText(ammo);
					const Colorf textColor = (highlighted ? Colorf(0.62f, 0.44f, 0.34f, clamp01(0.5f * t)) : Colorf(0.45f, 0.45f, 0.45f, clamp01(0.48f * t)));
					_smallFont->DrawString(this, text, charOffset, cx + 1.4f * std::cos(a) * R1, cy + 1.4f * std::sin(a) * R1, 200, Alignment::Center,
						textColor, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.9f, 1.0f);
				}

				static constexpr float ShadowShifts[8][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-0.5f, 0.0f}, {0.5f, 0.0f},
					{0.0f, -0.5f}, {0.0f, 0.5f}};
				for (const auto& shift : ShadowShifts) {
					DrawWeaponWheelArc(wheel, 80, texture, Colorf(0.0f, 0.0f, 0.0f, clamp01(0.2f * t)), cx - R2 + shift[0], cy - R2 + shift[1], 2.0f * R2,
						2.0f * R2, start, end);
				}
				DrawWeaponWheelArc(wheel, 100, texture, arcColor, cx - R2, cy - R2, 2.0f * R2, 2.0f * R2, start, end);
				if (highlighted) {
					constexpr float Degree = Pi / 180.0f;
					DrawWeaponWheelArc(wheel, 101, texture, Colorf(1.0f, 0.8f, 0.5f, clamp01(0.3f * t)), cx - R2 - 1.0f, cy - R2 - 1.0f, 2.0f * R2 + 2.0f,
						2.0f * R2 + 2.0f, start + Degree, end - Degree);
				}
			} else {
				// An empty slot: a dark sector with its outline; it is never selected.
				const float sweep = std::min(end - start, TwoPi);
				const float p = RadiusPower(wheel, R2);
				// With R2 = 60 and 4 slots, p is about 14.3, which gives 10 points, so 9 segments
				// and 20 vertices. The lower limit of 4 also keeps the division by segments from
				// being one by zero.
				const std::int32_t segments = std::clamp(std::int32_t(rnd(p * 3.5f * sweep / TwoPi)), 4, 128) - 1;
				const std::int32_t count = 2 * (segments + 1);
				if (wheel.Vertices != nullptr && wheel.VerticesUsed + count <= WeaponWheelState::MaxVertices) {
					float* vertices = wheel.Vertices.get() + std::size_t(wheel.VerticesUsed) * 4;
					wheel.VerticesUsed += count;
					for (std::int32_t j = 0; j <= segments; j++) {
						const float angleJ = start + float(j) * sweep / float(segments);
						const float c = std::cos(angleJ), sn = std::sin(angleJ);
						float* v = vertices + std::size_t(j) * 8;
						v[0] = cx + c * (R2 - 0.5f);
						v[1] = cy + sn * (R2 - 0.5f);
						v[2] = 0.16f;
						v[3] = 0.0f;
						v[4] = cx + c * (2.2f * R2 - 0.5f);
						v[5] = cy + sn * (2.2f * R2 - 0.5f);
						v[6] = 0.02f;
						v[7] = 0.0f;
					}
					DrawWeaponWheelMesh(wheel, vertices, count, Vorn::RHI::PrimitiveType::TriangleStrip, 90, texture,
						Colorf(0.62f, 0.62f, 0.62f, clamp01(0.21f * t)));
				}
				DrawWeaponWheelArc(wheel, 80, texture, Colorf(0.0f, 0.0f, 0.0f, clamp01(0.08f * t)), cx - R2 - 1.0f, cy - R2 - 1.0f, 2.0f * R2, 2.0f * R2,
					start, end);
				DrawWeaponWheelArc(wheel, 80, texture, Colorf(0.0f, 0.0f, 0.0f, clamp01(0.08f * t)), cx - R2 + 1.0f, cy - R2 + 1.0f, 2.0f * R2, 2.0f * R2,
					start, end);
				DrawWeaponWheelArc(wheel, 100, texture, Colorf(1.0f, 1.0f, 1.0f, clamp01(0.34f * t)), cx - R2, cy - R2, 2.0f * R2, 2.0f * R2, start, end);
			}
			counter++;
			a += slot;
		}
	}

	// Builds one line strip: from the outer radius in to the arc's start, along n points of the
	// arc and out again at its end, so n + 2 vertices. The outer radius comes from boxW alone, so
	// the box has to be square. An arc that no longer fits the vertex array is left out.
	void HUD::DrawWeaponWheelArc(WeaponWheelState& wheel, std::uint16_t z, const Vorn::Texture* texture, const Colorf& color, float boxX, float boxY,
		float boxW, float boxH, float start, float end)
	{
		const float sweep = std::min(end - start, TwoPi);
		const float r = std::max(boxW, boxH) / 2.0f;
		const float p = RadiusPower(wheel, r);
		const std::int32_t n = std::clamp(std::int32_t(rnd(p * 3.5f * sweep / TwoPi)), 4, 128);
		const std::int32_t count = n + 2;
		if (wheel.Vertices == nullptr || wheel.VerticesUsed + count > WeaponWheelState::MaxVertices) {
			return;
		}
		float* vertices = wheel.Vertices.get() + std::size_t(wheel.VerticesUsed) * 4;
		wheel.VerticesUsed += count;
		const float centreX = boxX + boxW / 2.0f;
		const float centreY = boxY + boxH / 2.0f;
		const float innerX = boxW / 2.0f - 0.5f;
		const float innerY = boxH / 2.0f - 0.5f;
		const float outer = 2.2f * boxW / 2.0f - 0.5f;
		auto set = [vertices](std::int32_t i, float x, float y, float u, float v) {
			float* vertex = vertices + std::size_t(i) * 4;
			vertex[0] = x;
			vertex[1] = y;
			vertex[2] = u;
			vertex[3] = v;
		};
		// The angles do not depend on the radius, so the shadow copies and the main arc of a slot
		// share one entry. Exact comparison is enough, as the same slot computes the same floats
		// again.
		WeaponWheelState::ArcDirections* arc = nullptr;
		for (WeaponWheelState::ArcDirections& kept : wheel.Arcs) {
			if (kept.Start == start && kept.Sweep == sweep && kept.Segments == n && kept.End == end) {
				arc = &kept;
				break;
			}
		}
		if (arc == nullptr) {
			arc = &wheel.Arcs[wheel.NextArc];
			wheel.NextArc = (wheel.NextArc + 1) % WeaponWheelState::KeptArcs;
			arc->Start = start;
			arc->Sweep = sweep;
			arc->Segments = n;
			arc->End = end;
			for (std::int32_t j = 0; j < n; j++) {
				const float angle = start + float(j) * sweep / float(n - 1);
				arc->Cos[j] = std::cos(angle);
				arc->Sin[j] = std::sin(angle);
				arc->U[j] = 0.15f + 0.7f * float(j) / float(n - 1);
			}
			arc->EndCos = std::cos(end);
			arc->EndSin = std::sin(end);
		}
		set(0, centreX + arc->Cos[0] * outer, centreY + arc->Sin[0] * outer, 0.0f, 0.0f);
		set(1, centreX + arc->Cos[0] * innerX, centreY + arc->Sin[0] * innerY, 0.15f, 0.0f);
		for (std::int32_t j = 1; j <= n - 1; j++) {
			set(j + 1, centreX + arc->Cos[j] * innerX, centreY + arc->Sin[j] * innerY, arc->U[j], 0.0f);
		}
		set(n + 1, centreX + arc->EndCos * outer, centreY + arc->EndSin * outer, 1.0f, 0.0f);
		DrawWeaponWheelMesh(wheel, vertices, count, Vorn::RHI::PrimitiveType::LineStrip, z, texture, color);
	}

	// Takes the next command of the wheel's pool, growing it when needed. A reused command still
	// holds an earlier mesh's values, so geometry, uniforms, layer and texture are set on every
	// call.
	void HUD::DrawWeaponWheelMesh(WeaponWheelState& wheel, const float* vertices, std::int32_t count, std::uint32_t primitive, std::uint16_t z,
		const Vorn::Texture* texture, const Colorf& color)
	{
		Vorn::RenderQueue* queue = GetCurrentRenderQueue();
		Vorn::RHI::ShaderProgram* program = Vorn::RenderResources::GetDefaultShaderProgram(Vorn::Material::ShaderProgramType::MeshSprite);
		if (queue == nullptr || program == nullptr) {
			return;
		}
		Vorn::RenderCommand* command;
		if (wheel.RenderCommandsUsed < std::int32_t(wheel.RenderCommands.size())) {
			command = wheel.RenderCommands[std::size_t(wheel.RenderCommandsUsed)].get();
		} else {
			command = wheel.RenderCommands.emplace_back(std::make_unique<Vorn::RenderCommand>()).get();
			command->GetMaterial().SetBlendingEnabled(true);
		}
		wheel.RenderCommandsUsed++;
		Vorn::Material& material = command->GetMaterial();
		// Uniform memory belongs to the program, so it is reserved again only when the program
		// changes, and before the uniform lookups below are refreshed.
		if (material.GetShaderProgram() != program) {
			material.SetShaderProgram(program);
			material.ReserveUniformsDataMemory();
			if (auto* sampler = material.shaderUniforms.GetUniform("uTexture")) {
				sampler->SetIntValue(0);
			}
		}
		Vorn::Geometry& geometry = command->GetGeometry();
		geometry.SetDrawParameters(primitive, 0, std::uint32_t(count));
		geometry.SetNumElementsPerVertex(4);
		geometry.SetHostVertexPointer(vertices);
		material.SetBlendingFactors(Vorn::RHI::BlendFactor::SrcAlpha, Vorn::RHI::BlendFactor::OneMinusSrcAlpha);
		command->RefreshUniformLookups();
		if (auto* texRect = command->GetTexRectUniform()) {
			texRect->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
		}
		if (auto* spriteSize = command->GetSpriteSizeUniform()) {
			spriteSize->SetFloatValue(1.0f, 1.0f);
		}
		if (auto* colorUniform = command->GetColorUniform()) {
			const Colorf c = color * DrawColor;
			colorUniform->SetFloatValue(c.R, c.G, c.B, c.A);
		}
		command->SetTransformation();
		command->SetLayer(z);
		material.SetTexture(0, texture);
		queue->AddCommand(command);
	}
}
