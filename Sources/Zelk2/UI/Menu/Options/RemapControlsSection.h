#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Base/TypeId.h"
#include "Vorn/Input/JoyMapping.h"
#include "Zelk2/UI/ControlScheme.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

#include <cstdint>

namespace Zelk2::UI::Menu
{
	/** Where a remapping row's caption and its six slots stand for one view width. */
	struct RemapColumnLayout
	{
		/** The width the layout was made for; 0 until the first. */
		float ViewWidth = 0.0f;
		float CaptionX = 0.0f;
		float CaptionMaxWidth = 0.0f;
		/** Centre of slot 0. */
		float FirstColumnX = 0.0f;
		/** Distance between slot centres. */
		float ColumnWidth = 0.0f;
	};

	/**
		The bindings of one local player: a row per action with up to six slots of keys, gamepad
		buttons and stick directions. Fire on a slot waits for the next key, button or push, which
		takes the slot unless another action of the player uses it; Change Weapon removes a binding.
		The control scheme's lists are edited in place; the preferences are written when the section
		goes. Main thread.
	*/
	class RemapControlsSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x35C7E09A4B1F6D82ull, ScrollableMenuSection)

		/** Slots a row offers. */
		static constexpr std::int32_t MaxSlots = 6;
		/** Frames a capture waits. */
		static constexpr float CaptureFrames = 1200.0f;

		explicit RemapControlsSection(std::int32_t playerIndex);
		/** Writes the preferences when a binding changed. */
		~RemapControlsSection() override;

		void OnShow(IMenuContainer* root) override;
		/** The capture while waiting; otherwise the list, then removing and moving between slots. */
		void OnUpdate(float timeMult) override;
		/** The panel, the title and the prompt or the removal hint; the rows draw themselves. */
		void OnDraw(Canvas* canvas) override;
		/** While waiting: Escape ends the capture, any other key is offered. */
		void OnKeyPressed(const Vorn::KeyboardEvent& event) override;
		/** While waiting it only ends the capture. */
		void OnBackPressed() override;
		/** Nothing while waiting, so that keys and buttons reach only the capture. */
		NavigationFlags GetNavigationFlags() override;

		/** The layout of a view `viewWidth` wide with captions up to `maxCaptionWidth`. */
		static RemapColumnLayout ComputeLayout(float viewWidth, float maxCaptionWidth) noexcept;

		bool IsWaitingForInput() const noexcept
		{
			return _waitingForInput;
		}
		std::int32_t GetSelectedColumn() const noexcept
		{
			return _selectedColumn;
		}
		const RemapColumnLayout& GetLayout() const noexcept
		{
			return _layout;
		}

	private:
		/** What offering a captured code came to. */
		enum class OfferResult : std::uint8_t
		{
			/** Another action of the player uses it: the capture goes on. */
			Ignored,
			/** It is the selected slot's binding already: the capture ends without change. */
			Unchanged,
			/** The selected slot took it. */
			Taken,
		};

		/** The action of the selected row; -1 without one. */
		std::int32_t SelectedAction() const noexcept;
		/** Offers `code` to the selected slot of `action`, ending the capture unless it is ignored. */
		OfferResult Offer(std::int32_t action, std::uint32_t code);
		/** Starts waiting, unless it is slot 0 of Back. */
		void StartCapture();
		/** Ends waiting with the sound. */
		void EndCapture();
		/** Removes the selected slot's binding of `action`, unless it is slot 0 of Back. */
		void RemoveSelected(std::int32_t action);
		/** The gamepads' new buttons and pushes, offered in order. */
		void ExamineGamepads();
		void EnsureLayout(float viewWidth);
		void DrawRow(std::int32_t action, Haxel::Containers::StringView caption, float captionWidth, float captionScale, Canvas* canvas,
			const Vorn::Rectf& rect, bool selected);
		void TouchRow(std::int32_t row, Vorn::Vector2f position, Vorn::Vector2f viewSize);

		RemapColumnLayout _layout;
		float _maxCaptionWidth;
		std::int32_t _selectedColumn;
		std::int32_t _playerIndex;
		float _waitTime;
		float _promptTime;
		float _columnTime;
		Vorn::JoyMapping::MappedJoystickState _padSnapshots[Vorn::JoyMapping::MaxMappedJoysticks];
		bool _isDirty;
		bool _waitingForInput;
		ScrollableMenuList* _listView;
		Haxel::Containers::SmallVector<std::int32_t, 12> _rowActions;
	};
}
