#pragma once

// What every menu section sees of the menu it runs in: the section stack, the owner's requests, the
// menu actions of this frame, geometry, drawing on the right canvas and menu sounds. The main menu
// and the in-game pause menu are the two containers; a section never asks which one it is in except
// through the type query.

#include "Shared/Base/Flags.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Primitives/Colorf.h"
#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"
#include "Vorn/Primitives/Vector4.h"
#include "Zelk2/AnimState.h"
#include "Zelk2/PlayerAction.h"
#include "Zelk2/UI/Alignment.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class BitArray;
	class Texture;
}

namespace Zelk2
{
	class LevelInitialization;

	namespace Multiplayer
	{
		struct ServerInitialization;
	}

	namespace Rendering
	{
		class UpscaleRenderPassWithLayers;
	}
}

namespace Zelk2::UI::Menu
{
	class MenuSection;

	/** How a section change is animated. */
	enum class TransitionType : std::int32_t
	{
		None = 0,
		Fade = 1,
		SlideHorizontal = 2,
		SlideVertical = 3,
		Zoom = 4,
	};

	/** 1 - (1 - x)³. */
	float EaseOutCubic(float x);
	/** 2^(-10x) · sin((x - 0.075) · 2π / 0.3) + 1: overshoots and settles. */
	float EaseOutElastic(float x);

	/** A section's transition: its kind, its length in frames and the easing of its progress. */
	struct SectionTransitionInfo
	{
		TransitionType Type = TransitionType::SlideHorizontal;
		float Duration = 16.0f;
		float (*Easing)(float) = &EaseOutCubic;
	};

	/** What a section changed, for ApplyPreferencesChanged(); bits may be combined. */
	enum class ChangedPreferencesType : std::uint32_t
	{
		None = 0x00,
		Audio = 0x01,
		Graphics = 0x02,
		Language = 0x08,
		/** The bindings changed: the input just used must not also act as a menu action. */
		ControlScheme = 0x10,
		TouchControls = 0x20,
		MainMenu = 0x40,
		SafeArea = 0x80,
	};
	HX_ENUM_FLAGS(ChangedPreferencesType)
	constexpr bool HasFlag(ChangedPreferencesType value, ChangedPreferencesType flag) noexcept
	{
		return (std::uint32_t(value) & std::uint32_t(flag)) != 0;
	}

	/** Which kinds of input a section lets become menu actions. */
	enum class NavigationFlags : std::uint32_t
	{
		None = 0x00,
		AllowKeyboard = 0x01,
		AllowGamepads = 0x02,
		AllowAll = AllowKeyboard | AllowGamepads,
	};
	constexpr bool HasFlag(NavigationFlags value, NavigationFlags flag) noexcept
	{
		return (std::uint32_t(value) & std::uint32_t(flag)) != 0;
	}

	/**
		The menu a section runs in. Sections receive it in OnShow() and ask it for everything else.
		Main thread only; the drawing operations only during the container's draw step, on the canvas
		that is drawing.
	*/
	class IMenuContainer
	{
	public:
		/** RuntimeCast(): this object when it is of the class with `typeId` (its own or a base's), else null. */
		VORN_TYPE_ID(RuntimeCast, 0x434506E452F28968ull)

		virtual ~IMenuContainer();

		/** Pushes `section` (left empty), shows it and starts its transition; returns it, now the current section. */
		virtual MenuSection* SwitchToSection(std::unique_ptr<MenuSection>&& section) = 0;
		/** Pops the current section and returns to the one below; nothing on an empty stack. */
		virtual void LeaveSection() = 0;
		/** The top of the stack; null when it is empty. */
		virtual MenuSection* GetCurrentSection() = 0;
		/** The section below the current one; null with fewer than two. */
		virtual MenuSection* GetUnderlyingSection() = 0;

		// Requests to the owner.
		virtual void ChangeLevel(LevelInitialization&& levelInit) = 0;
		virtual bool HasResumableState() = 0;
		virtual void ResumeSavedState() = 0;
		/** Connects with an empty password. */
		virtual void ConnectToServer(Haxel::Containers::StringView address, std::uint16_t port) = 0;
		virtual bool CreateServer(Zelk2::Multiplayer::ServerInitialization&& serverInit) = 0;
		/** A section changed preferences; `type` says which. */
		virtual void ApplyPreferencesChanged(ChangedPreferencesType type) = 0;

		// Menu input of this frame.
		/** Held this frame. */
		virtual bool ActionPressed(PlayerAction action) = 0;
		/** Held this frame and not in the previous one. */
		virtual bool ActionHit(PlayerAction action) = 0;

		// Geometry.
		virtual Vorn::Vector2i GetViewSize() = 0;
		/** The area between the menu's header and footer, in view pixels. */
		virtual Vorn::Recti GetContentBounds() = 0;
		/** A touch came in the last 1200 frames. */
		virtual bool IsTouchActive() = 0;

		// Drawing on the canvas that draws now.
		/** One frame of animation `state` of the menu's metadata; a negative frame plays the animation by the canvas clock. */
		virtual void DrawElement(AnimState state, std::int32_t frame, float x, float y, std::uint16_t z, Alignment alignment, const Vorn::Colorf& color,
			float scaleX = 1.0f, float scaleY = 1.0f, bool additive = false, bool unaligned = false) = 0;
		/** Part `texCoords` of the animation's texture stretched to `size`. */
		virtual void DrawElementRegion(AnimState state, float x, float y, std::uint16_t z, Alignment alignment, const Vorn::Colorf& color,
			Vorn::Vector2f size, const Vorn::Vector4f& texCoords, bool unaligned = false) = 0;
		virtual void DrawSolid(float x, float y, std::uint16_t z, Alignment alignment, Vorn::Vector2f size, const Vorn::Colorf& color,
			bool additive = false) = 0;
		/** The whole texture stretched to `size`. */
		virtual void DrawTexture(const Vorn::Texture& texture, float x, float y, std::uint16_t z, Alignment alignment, Vorn::Vector2f size,
			const Vorn::Colorf& color, bool unaligned = false) = 0;
		/** The size of `text` in the small font. */
		virtual Vorn::Vector2f MeasureString(Haxel::Containers::StringView text, float scale = 1.0f, float charSpacing = 1.0f, float lineSpacing = 1.0f) = 0;
		/** Text in the small font over a dark shadow; `charOffset` runs on as in Font::DrawString(). */
		virtual void DrawStringShadow(Haxel::Containers::StringView text, std::int32_t& charOffset, float x, float y, std::uint16_t z, Alignment alignment,
			const Vorn::Colorf& color, float scale = 1.0f, float angleOffset = 0.0f, float varianceX = 4.0f, float varianceY = 4.0f, float speed = 0.4f,
			float charSpacing = 1.0f, float lineSpacing = 1.0f) = 0;
		/** The same over a glowing backdrop: the selected entry of a list. */
		virtual void DrawStringGlow(Haxel::Containers::StringView text, std::int32_t& charOffset, float x, float y, std::uint16_t z, Alignment alignment,
			const Vorn::Colorf& color, float scale = 1.0f, float angleOffset = 0.0f, float varianceX = 4.0f, float varianceY = 4.0f, float speed = 0.4f,
			float charSpacing = 1.0f, float lineSpacing = 1.0f) = 0;

		/** Plays the menu sound `identifier` at `gain`. */
		virtual void PlaySfx(Haxel::Containers::StringView identifier, float gain = 1.0f) = 0;

		/** The pass the canvases draw into; null before the container has one. */
		virtual Rendering::UpscaleRenderPassWithLayers* GetUpscalePass() = 0;
		/** Destroys every section and shows the container's first section again. */
		virtual void ResetSections() = 0;
		/** The held keyboard keys by engine key code. */
		virtual const Vorn::BitArray& GetPressedKeys() = 0;

		/** `T` when this container is one, else null. */
		template<class T>
		T* As()
		{
			return static_cast<T*>(RuntimeCast(T::TypeId));
		}
	};
}
