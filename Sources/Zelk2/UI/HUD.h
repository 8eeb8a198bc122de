#pragma once

// The heads-up display of a running level: per local player the character icon with health and
// lives, the score, the current weapon with its ammunition and the weapon wheel; across the screen
// the split-screen dividers, the coin and gem counters, the boss bar, the level text, the touch
// controls, the frame rate with the performance overlay and the circular level transition.
// - the class, its update, its draw step and the elements of each player: HUD.cpp
// - the touch buttons and the floating joystick: HUD.Touch.cpp
// - the weapon wheel: HUD.WeaponWheel.cpp

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Primitives/Colorf.h"
#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/UI/Alignment.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/PerformanceOverlay.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class RenderCommand;
	class RenderQueue;
	class Shader;
	struct TouchEvent;
}

namespace Zelk2
{
	class LevelHandler;
}

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Resources
{
	struct Metadata;
}

namespace Zelk2::UI
{
	class Font;

	/**
		Made by the level through LevelHandler::CreateHUD() once per level, hung under the level's
		upscale pass and destroyed with the level. The ten element operations are virtual so that the
		multiplayer HUD can replace single elements; their order and meaning are fixed. Everything is
		drawn from the metadata "UI/HUD" (HUDContent.h) and the small font; without the metadata the
		HUD draws nothing. Main thread only.
	*/
	class HUD : public Canvas
	{
	public:
		/** The level transition: 1 = fully open. */
		enum class TransitionState : std::int32_t
		{
			None = 0,
			/** Drawn with its current progress (the first state, fully open). */
			Idle = 1,
			/** Progress rises by 0.025 a frame, then the state becomes None. */
			FadeIn = 2,
			/** Progress falls by 0.025 a frame and stays black at 0. */
			FadeOut = 3,
			/** Counts its frames down, then becomes FadeOut from 1. */
			WaitForFadeOut = 4,
		};

		/** One on-screen touch button. */
		struct TouchButtonInfo
		{
			/** The PlayerAction it presses; -1 for none (the d-pad's picture). */
			std::int32_t Action = -1;
			/** Distance from the anchoring edges. */
			float X = 0.0f;
			float Y = 0.0f;
			float Width = 0.0f;
			float Height = 0.0f;
			/** The "UI/HUD" animation drawn for it; 0 = never drawn. */
			std::int32_t Animation = 0;
			/** The finger holding it; -1 while free. */
			std::int32_t CurrentPointerId = -1;
			/** Alignment flags, with SlideIn. */
			std::uint32_t Align = 0;
		};
		/** Align bit of a button that a finger moving onto it presses. */
		static constexpr std::uint32_t SlideIn = 0x80;
		static constexpr std::int32_t TouchButtonCount = 11;
		/** Frames the touch controls stay shown after the last touch event. */
		static constexpr float TouchShownFrames = 1200.0f;

		/** The weapon wheel of one player index. */
		struct WeaponWheelState
		{
			/** Vertices of four floats (x, y, u, v) the wheel's meshes are drawn from. */
			static constexpr std::int32_t MaxVertices = 768;

			/** The wheel's mesh commands: grows, never shrinks. */
			Haxel::Containers::SmallVector<std::unique_ptr<Vorn::RenderCommand>, 0> RenderCommands;
			/** MaxVertices × 4 floats, made zeroed at the first draw. */
			std::unique_ptr<float[]> Vertices;
			/** Slots this frame; 0 while the wheel cannot open. */
			std::int32_t SlotCount = 0;
			std::int32_t RenderCommandsUsed = 0;
			std::int32_t VerticesUsed = 0;
			/** The weapon highlighted; -1 none. */
			std::int32_t SelectedWeapon = -1;
			/** Opening progress in frames, 0 to 20. */
			float Anim = 0.0f;
			/** The two radii whose power 0.65 was computed last. */
			float LastRadius = -1.0f;
			float PrevRadius = -1.0f;
			float LastRadiusPow = 0.0f;
			float PrevRadiusPow = 0.0f;
			/** The gamepad's ChangeWeapon opened the wheel in the current press. */
			bool Shown = false;
			/**
				The directions of an arc's points: cosine and sine at start + j × sweep / (segments - 1),
				j = 0 … segments - 1, and at its end, and the texture coordinate of each point.
			*/
			struct ArcDirections
			{
				float Start = 0.0f;
				float Sweep = -1.0f;
				float End = 0.0f;
				float EndCos = 1.0f;
				float EndSin = 0.0f;
				std::int32_t Segments = 0;
				float Cos[128] = {};
				float Sin[128] = {};
				float U[128] = {};
			};
			/**
				The last arcs drawn: a slot's shadows and outline repeat its arc around other centres, and
				the next frame draws the same arcs again. Taken over in turn by new arcs.
			*/
			static constexpr std::int32_t KeptArcs = 4;
			ArcDirections Arcs[KeptArcs];
			std::int32_t NextArc = 0;
			/**
				The player's side of the wheel: 0 none, 1 open for two frames, 2 seen open, 3 closed
				while it was 2 (back to 0 on the next update).
			*/
			std::int32_t PlayerState = 0;
		};

		explicit HUD(LevelHandler* levelHandler);
		/** Lets the overlay's target, the wheels' commands and the level text go. */
		~HUD() override;

		HUD(const HUD&) = delete;
		HUD& operator=(const HUD&) = delete;

		/** Timers, the transition, the counters, the boss bar, the wheels and the overlay's text. */
		void OnUpdate(float timeMult) override;
		/** Draws every element; false only without "UI/HUD". */
		bool OnDraw(Vorn::RenderQueue& renderQueue) override;

		// The elements, in their fixed order.

		virtual void DrawSpectatingCaption(const Vorn::Rectf& view, const Vorn::Rectf& adjustedView, Actors::Player* player);
		virtual void DrawHealthAndLives(const Vorn::Rectf& view, const Vorn::Rectf& adjustedView, Actors::Player* player);
		virtual void DrawScore(const Vorn::Rectf& view, Actors::Player* player);
		/** Empty here; called for spectators only. */
		virtual void DrawGameModeInfo(const Vorn::Rectf& view, const Vorn::Rectf& adjustedView, Actors::Player* player);
		virtual void DrawWeaponAmmo(const Vorn::Rectf& adjustedView, Actors::Player* player);
		virtual void DrawBossHealthBar(const Vorn::Rectf& view);
		virtual void DrawLevelText(std::int32_t& charOffset);
		virtual void DrawCoins(const Vorn::Rectf& view, std::int32_t& charOffset);
		virtual void DrawGems(const Vorn::Rectf& view, std::int32_t& charOffset);
		/** The HUD's own rows after the overlay's standard ones: "Actors". */
		virtual void FillPerformanceOverlay(PerformanceOverlay& overlay);

		/** One frame (-1: as the canvas clock plays it) of a "UI/HUD" animation. */
		void DrawElement(std::int32_t animation, std::int32_t frame, std::uint16_t z, Alignment alignment, const Vorn::Colorf& color, float x, float y,
			float scaleX = 1.0f, float scaleY = 1.0f, float angle = 0.0f, bool additive = false);
		/** The same through the player palettes at `paletteOffset`; false when it drew nothing. */
		bool DrawElementPaletted(std::int32_t animation, std::uint16_t z, Alignment alignment, const Vorn::Colorf& color, float x, float y,
			std::int32_t paletteOffset, float scaleX = 1.0f, float scaleY = 1.0f);
		/** The score as shown: at least eight digits. */
		static Haxel::Containers::String ScoreText(std::int32_t score);
		/** "x" and the lives, "x∞" beyond 254. */
		static Haxel::Containers::String LivesText(std::int32_t lives);
		/** "x" and the whole shots of `ammo` (1/256 units), "x∞" for 0xFFFF. */
		static Haxel::Containers::String AmmoText(std::uint16_t ammo);
		/** The icon animation of `weapon` for `player`, shifting `position` where that icon sits apart. */
		static std::int32_t GetWeaponIconAnimation(const Actors::Player* player, std::uint8_t weapon, Vorn::Vector2f& position);

		// What the level sets.

		/** Starts the banner at frame 0 unless `text` is empty or the banner's text already. */
		void ShowLevelText(Haxel::Containers::StringView text);
		Haxel::Containers::StringView GetLevelText() const noexcept
		{
			return _levelText;
		}
		float GetLevelTextTime() const noexcept
		{
			return _levelTextTime;
		}
		/** Shows the coin counter at `count` (a hidden one from 0, a fading one from 60) and sends a shown gem counter out. */
		void ShowCoins(std::int32_t count);
		/** The mirror image of ShowCoins() for the gem counter of `gemType`. */
		void ShowGems(std::uint8_t gemType, std::int32_t count);
		std::int32_t GetCoins() const noexcept
		{
			return _coins;
		}
		std::int32_t GetGems() const noexcept
		{
			return _gems;
		}
		std::uint8_t GetGemType() const noexcept
		{
			return _gemType;
		}
		/** Frames the counter has been shown; below 0 while hidden. */
		float GetCoinsTime() const noexcept
		{
			return _coinsTime;
		}
		float GetGemsTime() const noexcept
		{
			return _gemsTime;
		}
		float GetBossHealthBarTime() const noexcept
		{
			return _bossHealthBarTime;
		}
		/** The level opens: FadeIn from black. */
		void BeginFadeIn();
		/** The level closes: FadeOut at once, or after `delay` frames. */
		void BeginFadeOut(float delay);
		TransitionState GetTransitionState() const noexcept
		{
			return _transitionState;
		}
		float GetTransitionTime() const noexcept
		{
			return _transitionTime;
		}

		// The weapon wheel (HUD.WeaponWheel.cpp).

		/** 1 while player `playerIndex`'s wheel is on screen (the level stops its stick's presses then), else 0. */
		std::int32_t GetWeaponWheelState(std::int32_t playerIndex) const noexcept;
		/** The wheel's opening progress of `playerIndex`, 0 to 20; the camera reads it. */
		float GetWeaponWheelAnimation(std::int32_t playerIndex) const noexcept;
		const WeaponWheelState& GetWeaponWheel(std::int32_t playerIndex) const noexcept
		{
			return _weaponWheel[playerIndex & 3];
		}
		/** The wheel's frame of `player` (its index `playerIndex`): opening, closing and the choice on release. */
		void UpdateWeaponWheel(float timeMult, Actors::Player* player, std::int32_t playerIndex);
		/** Draws the wheel of `player` in `view`, after its weapon and ammunition. */
		void DrawWeaponWheel(Actors::Player* player, std::int32_t playerIndex, const Vorn::Rectf& view);
		/** An arc outline of the box's circle from `start` to `end` radians, as a line strip. */
		void DrawWeaponWheelArc(WeaponWheelState& wheel, std::uint16_t z, const Vorn::Texture* texture, const Vorn::Colorf& color, float boxX, float boxY,
			float boxW, float boxH, float start, float end);
		/** One mesh of `count` vertices of `vertices` with the built-in mesh program. */
		void DrawWeaponWheelMesh(WeaponWheelState& wheel, const float* vertices, std::int32_t count, std::uint32_t primitive, std::uint16_t z,
			const Vorn::Texture* texture, const Vorn::Colorf& color);

		// The touch controls (HUD.Touch.cpp).

		/** Lays the eleven buttons and the joystick out from the touch preferences; frees every button. */
		void UpdateTouchControlsLayout();
		/**
			Hit-tests the event's fingers: `pressedActions` (bit per PlayerAction) and
			`joystickDirection` (each axis -1 to 1) are the caller's and keep what the touch controls hold.
		*/
		void HandleTouchEvent(const Vorn::TouchEvent& event, std::uint32_t& pressedActions, Vorn::Vector2f& joystickDirection);
		/** The view between the left and the right button columns. */
		Vorn::Rectf GetTouchFreeRect() const;
		const TouchButtonInfo& GetTouchButton(std::int32_t index) const noexcept
		{
			return _touchButtons[index];
		}
		float GetTouchButtonsTimer() const noexcept
		{
			return _touchButtonsTimer;
		}
		bool IsJoystickActive() const noexcept
		{
			return _isJoystickActive;
		}
		float GetJoystickRadius() const noexcept
		{
			return _joystickRadius;
		}
		/** One joystick circle of `program`: a ring whose hole is `inner` of its diameter, or a disc for 0. */
		void DrawTouchCircle(Vorn::Shader* program, float cx, float cy, float r, float inner, const Vorn::Colorf& color);

		const PerformanceOverlay& GetPerformanceOverlay() const noexcept
		{
			return _perfOverlay;
		}

	protected:
		LevelHandler* _levelHandler;
		/** Owned by the content resolver; null when "UI/HUD" cannot be loaded. */
		Resources::Metadata* _metadata;
		/** "UI/HUD" as a separate instance for the player palettes, requested at first need. */
		Resources::Metadata* _metadataPaletted;
		Font* _smallFont;
		Haxel::Containers::String _levelText;
		float _levelTextTime;
		std::int32_t _coins;
		std::int32_t _gems;
		float _coinsTime;
		float _gemsTime;
		std::uint8_t _gemType;
		float _bossHealthBarTime;
		std::int32_t _rgbLightsTime;
		WeaponWheelState _weaponWheel[4];
		TransitionState _transitionState;
		float _transitionTime;
		PerformanceOverlay _perfOverlay;
		TouchButtonInfo _touchButtons[TouchButtonCount];
		float _touchButtonsTimer;
		bool _isJoystickActive;
		Vorn::Vector2f _joystickOrigin;
		Vorn::Vector2f _joystickCurrent;
		std::int32_t _joystickPointerId;
		float _joystickRadius;

		/** The Reforged health bar of `health` pieces at (x, y). */
		void DrawHealthBar(std::int32_t health, float x, float y);
		void DrawHealthBarPiece(std::int32_t frame, std::uint16_t z, const Vorn::Colorf& color, float px, float py, float angle);
		/** The shield and sugar-rush clocks from x0, classic or Reforged. */
		void DrawTimerItems(const Vorn::Rectf& view, float bottom, Actors::Player* player, bool reforged, float x0);
		/** Step S: the lines between the views, and the empty quarter of three views. */
		void DrawSplitscreenDividers();
		/** The touch buttons and the joystick, while they are shown. */
		void DrawTouchControls();
		/** The circular transition over the whole view. */
		void DrawTransition();
		/** A text of the small font on this canvas; nothing without it. */
		void DrawText(Haxel::Containers::StringView text, std::int32_t& charOffset, float x, float y, std::uint16_t z, Alignment alignment,
			const Vorn::Colorf& color, float scale, float angleOffset, float varianceX, float varianceY, float speed, float charSpacing,
			float lineSpacing = 1.0f);
		/** A shown coin or gem counter with clock `time`. */
		void DrawCounter(const Vorn::Rectf& view, std::int32_t& charOffset, float& time, bool gems);
		/** Whether the level's pause menu or its open console hides the overlay. */
		bool IsOverlayHidden() const;
		/** The screen rectangle of touch button `button` in a view of (W, H). */
		Vorn::Rectf GetTouchButtonRect(const TouchButtonInfo& button) const;
		void PressTouchButton(TouchButtonInfo& button, std::int32_t pointerId, std::uint32_t& pressedActions);
		void ReleaseTouchButton(TouchButtonInfo& button, std::uint32_t& pressedActions);
		/** Stops the joystick: inactive, no finger, no direction, no direction bits. */
		void StopJoystick(std::uint32_t& pressedActions, Vorn::Vector2f& joystickDirection);
		/** r^0.65 through the wheel's two-entry cache. */
		static float RadiusPower(WeaponWheelState& wheel, float radius);
	};
}
