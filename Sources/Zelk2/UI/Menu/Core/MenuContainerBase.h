#pragma once

// What the two menu containers (the main menu and the in-game pause menu) share. Each concern has
// its own source file:
// - the section stack, its transitions and the per-frame work: MenuContainerBase.cpp
// - menu actions from keys and gamepads: MenuContainerBase.Input.cpp
// - the three canvases' drawing, the drawing operations and menu sounds: MenuContainerBase.Drawing.cpp

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Input/InputEvents.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/ControlScheme.h"
#include "Zelk2/UI/Menu/Core/IMenuContainer.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class AudioBufferPlayer;
}

namespace Zelk2::Resources
{
	struct Metadata;
}

namespace Zelk2::UI
{
	class Font;
}

namespace Zelk2::UI::Menu
{
	class MenuContainerBase;
	class MenuSection;

	/**
		One of a container's three canvases (its layer: MainCanvas, ClippedCanvas or OverlayCanvas).
		Its draw step takes the container's canvas view size, makes itself the canvas the drawing
		operations use and lets the container draw the layer (DrawCanvasLayer()); the clipped canvas
		draws nothing while the stack is empty. The main canvas's update step ends in the container's
		OnMainCanvasUpdate().
	*/
	class MenuCanvas : public Canvas
	{
	public:
		MenuCanvas(MenuContainerBase* owner, std::int32_t layer) : _owner(owner), _layer(layer) {}

		void OnUpdate(float timeMult) override;
		/** False only for the clipped canvas of an empty stack, which then draws nothing. */
		bool OnDraw(Vorn::RenderQueue& renderQueue) override;

		MenuContainerBase* GetOwner() const noexcept
		{
			return _owner;
		}
		std::int32_t GetLayer() const noexcept
		{
			return _layer;
		}

	private:
		MenuContainerBase* _owner;
		std::int32_t _layer;
	};

	/** The running or last section change. */
	struct SectionTransition
	{
		enum : std::int32_t
		{
			/** No transition runs. */
			None = 0,
			/** A section was pushed. */
			Forward = 1,
			/** A section was popped. */
			Back = 2,
		};

		std::int32_t State = None;
		/** During a forward transition: the section that was current before the push (still on the stack). */
		MenuSection* Previous = nullptr;
		/** During a back transition: the popped section, destroyed when the transition ends. */
		std::unique_ptr<MenuSection> Leaving;
		/** 0 at the start, finished at 1 or more. */
		float Progress = 0.0f;

		/** Moves, scales and fades `canvas` for the outgoing (`incoming` false) or incoming side of the change. */
		void Apply(Canvas& canvas, bool incoming, const SectionTransitionInfo& info, Vorn::Vector2i viewSize) const;
	};

	/**
		The section stack with its transitions, menu actions from keys and gamepads, the three
		canvases with the drawing helpers, the content bounds and menu sounds. The concrete container
		makes the canvases (CreateCanvases()) and hangs them under its upscale pass (AttachCanvases()),
		requests the menu metadata and fonts, sets the initially held actions, computes the content
		bounds and pushes its first section; each frame it calls UpdateFrame(), and its canvases draw
		what it adds around the sections (DrawCanvasLayer()). Raw input reaches the current section
		only through the Forward...() operations.

		A section removed while one of its own calls runs (a pop from its update, a reset from an
		entry's action) is destroyed once that call has returned. Main thread only.
	*/
	class MenuContainerBase : public IMenuContainer
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x9FE1AA140B3456CAull, IMenuContainer)
		/** Canvas indexes. */
		static constexpr std::int32_t MainCanvas = 0;
		static constexpr std::int32_t ClippedCanvas = 1;
		static constexpr std::int32_t OverlayCanvas = 2;
		/** Frames the touch timer runs after a touch. */
		static constexpr float TouchActiveFrames = 1200.0f;

		MenuContainerBase();
		~MenuContainerBase() override;
		MenuContainerBase(const MenuContainerBase&) = delete;
		MenuContainerBase& operator=(const MenuContainerBase&) = delete;

		MenuSection* SwitchToSection(std::unique_ptr<MenuSection>&& section) override;
		void LeaveSection() override;
		MenuSection* GetCurrentSection() override;
		MenuSection* GetUnderlyingSection() override;

		bool ActionPressed(PlayerAction action) override;
		bool ActionHit(PlayerAction action) override;
		Vorn::Recti GetContentBounds() override;
		bool IsTouchActive() override;

		void DrawElement(AnimState state, std::int32_t frame, float x, float y, std::uint16_t z, Alignment alignment, const Vorn::Colorf& color,
			float scaleX = 1.0f, float scaleY = 1.0f, bool additive = false, bool unaligned = false) override;
		void DrawElementRegion(AnimState state, float x, float y, std::uint16_t z, Alignment alignment, const Vorn::Colorf& color, Vorn::Vector2f size,
			const Vorn::Vector4f& texCoords, bool unaligned = false) override;
		void DrawSolid(float x, float y, std::uint16_t z, Alignment alignment, Vorn::Vector2f size, const Vorn::Colorf& color, bool additive = false) override;
		void DrawTexture(const Vorn::Texture& texture, float x, float y, std::uint16_t z, Alignment alignment, Vorn::Vector2f size,
			const Vorn::Colorf& color, bool unaligned = false) override;
		Vorn::Vector2f MeasureString(Haxel::Containers::StringView text, float scale = 1.0f, float charSpacing = 1.0f, float lineSpacing = 1.0f) override;
		void DrawStringShadow(Haxel::Containers::StringView text, std::int32_t& charOffset, float x, float y, std::uint16_t z, Alignment alignment,
			const Vorn::Colorf& color, float scale = 1.0f, float angleOffset = 0.0f, float varianceX = 4.0f, float varianceY = 4.0f, float speed = 0.4f,
			float charSpacing = 1.0f, float lineSpacing = 1.0f) override;
		void DrawStringGlow(Haxel::Containers::StringView text, std::int32_t& charOffset, float x, float y, std::uint16_t z, Alignment alignment,
			const Vorn::Colorf& color, float scale = 1.0f, float angleOffset = 0.0f, float varianceX = 4.0f, float varianceY = 4.0f, float speed = 0.4f,
			float charSpacing = 1.0f, float lineSpacing = 1.0f) override;
		/** Plays a sound of the menu metadata's sound map, one of its samples at random. */
		void PlaySfx(Haxel::Containers::StringView identifier, float gain = 1.0f) override;

		/**
			The common meaning of the flags, which the concrete containers call from their own
			ApplyPreferencesChanged(): Language resets the sections; SafeArea recomputes the content
			bounds and lays the sections out again; ControlScheme holds every action until released.
			Graphics, Audio, TouchControls and MainMenu are the container's own.
		*/
		void ApplyCommonPreferencesChanged(ChangedPreferencesType type);

		// The frame work of the concrete container, in this order.
		/** Turns this frame's keys and gamepads into menu actions; reads the input manager's gamepads. */
		void UpdatePressedActions();
		/** The same with the gamepads given: gamepad n of the bindings is `gamepadStates`[n]. */
		void UpdatePressedActions(const ControlScheme::GamepadState* const* gamepadStates, std::int32_t gamepadCount);
		/** Lets go of the menu sounds that stopped. */
		void RemoveStoppedSounds();
		/** Advances the layout change, the transition and the current section. */
		void UpdateSections(float timeMult);
		/** All of the above and the touch timer: UpdatePressedActions(), sounds, touch timer, UpdateSections(). */
		void UpdateFrame(float timeMult);

		/** From the canvases' draw steps: layer 0 draws OnDraw(), 1 OnDrawClipped(), 2 OnDrawOverlay() of the sections. */
		void DrawSections(Canvas* canvas, std::int32_t layer);
		/** Recomputes the content bounds between the header and the footer for a view of `viewSize`. */
		void ComputeUiViewSize(const Vorn::Vector2i& viewSize);

		// Raw input for the current section; a section that goes away meanwhile is destroyed afterwards.
		void ForwardKeyPressed(const Vorn::KeyboardEvent& event);
		void ForwardKeyReleased(const Vorn::KeyboardEvent& event);
		void ForwardTextInput(const Vorn::TextInputEvent& event);
		/** Also starts the touch timer. */
		void ForwardTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize);

		/** The canvas the drawing operations use: MainCanvas, ClippedCanvas or OverlayCanvas. */
		void SetCurrentCanvas(std::int32_t index) noexcept
		{
			_currentCanvas = index;
		}
		MenuCanvas* GetCanvas(std::int32_t index) const noexcept
		{
			return (index >= 0 && index < 3 ? _canvases[index].get() : nullptr);
		}
		std::size_t GetSectionCount() const noexcept
		{
			return _sections.size();
		}
		const SectionTransition& GetTransition() const noexcept
		{
			return _transition;
		}
		const SectionTransitionInfo& GetTransitionInfo() const noexcept
		{
			return _transitionInfo;
		}
		/** Bits 0-15 this frame's held actions, bits 16-31 the previous frame's. */
		std::uint32_t GetPressedActions() const noexcept
		{
			return _pressedActions;
		}
		std::size_t GetPlayingSoundCount() const noexcept
		{
			return _playingSounds.size();
		}

	protected:
		friend class MenuCanvas;

		/** A section call runs while it lives: sections taken off the stack meanwhile wait for its end to be destroyed. */
		class SectionCallScope
		{
		public:
			explicit SectionCallScope(MenuContainerBase& owner) noexcept : _owner(owner)
			{
				_owner._sectionCallDepth++;
			}
			~SectionCallScope();
			SectionCallScope(const SectionCallScope&) = delete;
			SectionCallScope& operator=(const SectionCallScope&) = delete;

		private:
			MenuContainerBase& _owner;
		};

		/** The last element is the current section. */
		Haxel::Containers::SmallVector<std::unique_ptr<MenuSection>, 8> _sections;
		SectionTransition _transition;
		SectionTransitionInfo _transitionInfo;
		/** Between the header and the footer, in view pixels; all zero until ComputeUiViewSize() ran. */
		Vorn::Recti _contentBounds;
		std::int32_t _currentCanvas;
		/** "UI/MainMenu": its animations are the menu's elements, its sound map the menu sounds. Not owned; null when it could not be loaded. */
		Resources::Metadata* _metadata;
		/** Null when the content resolver runs without graphics. */
		Font* _smallFont;
		Font* _mediumFont;
		/** Bit n (n < 16) PlayerAction n held this frame; bit n + 16 the previous frame's. */
		std::uint32_t _pressedActions;
		NavigationFlags _lastNavigationFlags;
		/** Set to TouchActiveFrames by a touch, counts down per frame. */
		float _touchTime;
		bool _layoutChanged;
		/** Index 0 main, 1 clipped, 2 overlay; made by CreateCanvases(). */
		std::unique_ptr<MenuCanvas> _canvases[3];
		/** Menu sounds still playing. */
		Haxel::Containers::SmallVector<std::shared_ptr<Vorn::AudioBufferPlayer>, 3> _playingSounds;

		/** Finishes a running transition: the covered section is hidden, a leaving one goes. */
		void FinishTransition();
		/** Finishes the transition and takes every section off the stack, last first (ResetSections() of the concrete containers). */
		void ClearSections();
		/** The canvas the drawing operations use now. */
		Canvas* GetDrawCanvas() const noexcept;
		/** Destroys `section` now, or after the running section call. */
		void Retire(std::unique_ptr<MenuSection>&& section);
		/** Cuts the clipped layer to the union of `a` and `b` (each empty to skip), scaled to the pass's pixels. */
		void SetClipRectangle(const Vorn::Recti& a, const Vorn::Recti& b);

		// The three canvases (MenuContainerBase.Drawing.cpp).
		/** Makes the main, clipped and overlay canvases; they hang nowhere until AttachCanvases(). */
		void CreateCanvases();
		/** Hangs the canvases under the main, clipped layer and overlay layer nodes of `pass`, leaving any earlier parent. */
		void AttachCanvases(Rendering::UpscaleRenderPassWithLayers& pass);
		/**
			Takes the canvases off their parents, overlay first. The concrete container's destructor
			calls it: the pass they hang under may go before the base does.
		*/
		void DetachCanvases();
		/** The size the canvases take for their view when they draw: GetViewSize() unless the container says otherwise. */
		virtual Vorn::Vector2i GetCanvasViewSize();
		/** What the canvas of `layer` draws: the sections of that layer, and what the container adds around them. */
		virtual void DrawCanvasLayer(Canvas& canvas, std::int32_t layer);
		/** The end of the main canvas's update step: nothing, unless the container does its frame there. */
		virtual void OnMainCanvasUpdate(float timeMult);

	private:
		/** Sections taken off the stack while a section call ran. */
		Haxel::Containers::SmallVector<std::unique_ptr<MenuSection>, 2> _retiredSections;
		std::int32_t _sectionCallDepth;
	};
}
