/*
 * Takes a snapshot of the online game's peers when shown and draws it as a list of names and
 * points. OnShow() fills, sorts and trims the rows; OnDraw() only reads them, so points scored
 * while the section stays open do not appear until it is shown again. Keys and touches both leave
 * through GoBack().
 */
#include "Zelk2/UI/Menu/Multiplayer/InGameScoreboardSection.h"

#include "Shared/Base/Format.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Core/InGameMenu.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"

#include <algorithm>

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** Rows beyond this many are left out: the view holds no more. */
		constexpr std::size_t MaxRows = 16;
	}

	InGameScoreboardSection::InGameScoreboardSection() = default;

	InGameScoreboardSection::~InGameScoreboardSection() = default;

	void InGameScoreboardSection::OnShow(IMenuContainer* root)
	{
		MenuSection::OnShow(root);
		// Cleared before the early return below, so that a repeated show without a network manager
		// leaves no old rows.
		_rows.clear();
		InGameMenu* menu = root->As<InGameMenu>();
		LevelHandler* level = (menu != nullptr ? menu->GetLevelHandler() : nullptr);
		Zelk2::Multiplayer::MpLevelHandler* mpLevel = (level != nullptr ? level->As<Zelk2::Multiplayer::MpLevelHandler>() : nullptr);
		if (mpLevel == nullptr || mpLevel->GetNetworkManager() == nullptr) {
			return;
		}
		for (const auto& entry : mpLevel->GetNetworkManager()->GetPeers()) {
			const Zelk2::Multiplayer::PeerDescriptor* descriptor = entry.second.get();
			// A player is someone with a connection or an actor; the host's own descriptor without a player is not.
			if (descriptor == nullptr || (entry.first.IsEmpty() && descriptor->Player == nullptr)) {
				continue;
			}
			Row& row = _rows.emplace_back();
			row.Name = descriptor->PlayerName;
			row.Points = descriptor->Points;
		}
		// Stable, so that players with equal points keep the order in which the peers were listed.
		std::stable_sort(_rows.begin(), _rows.end(), [](const Row& a, const Row& b) { return a.Points > b.Points; });
		// Trimming has to follow the sort: it drops the lowest scores and not merely the last
		// peers listed.
		while (_rows.size() > MaxRows) {
			_rows.pop_back();
		}
	}

	void InGameScoreboardSection::GoBack()
	{
		_root->PlaySfx(MenuSelectSound, 0.5f);
		// Comes last because it takes this section off the container's stack; both callers also do
		// nothing after GoBack().
		_root->LeaveSection();
	}

	void InGameScoreboardSection::OnUpdate(float timeMult)
	{
		static_cast<void>(timeMult);
		if (_root->ActionHit(PlayerAction::Menu) || _root->ActionHit(PlayerAction::Fire)) {
			GoBack();
		}
	}

	void InGameScoreboardSection::OnDraw(Canvas* canvas)
	{
		static_cast<void>(canvas);
		const Vorn::Recti bounds = _root->GetContentBounds();
		const float centerX = float(bounds.X) + float(bounds.W) / 2.0f;
		DrawMenuPanel(_root, centerX, float(bounds.Y) + 31.0f, float(bounds.Y + bounds.H) - 42.0f);
		std::int32_t charOffset = 0;
		_root->DrawStringShadow(Vorn::I18n::Get().GetTranslation("Scoreboard"), charOffset, centerX, float(bounds.Y) + 10.0f, 700, Alignment::Center,
			Vorn::Colorf(0.46f, 0.46f, 0.46f, 0.5f), 0.9f, 0.7f, 1.1f, 1.1f, 0.4f, 0.9f, 1.0f);
		float y = float(bounds.Y) + 50.0f;
		for (const Row& row : _rows) {
			// Rows start 50 below the top and step by 20. With bounds.Y 0 and a height of 300 the
			// limit is 250, so eleven rows are drawn, at 50 to 250, even if more are held.
			if (y > float(bounds.Y + bounds.H) - 50.0f) {
				break;
			}
			_root->DrawStringShadow(row.Name, charOffset, centerX - 120.0f, y, 700, Alignment::Left, Font::DefaultColor, 0.8f, 0.0f, 4.0f, 4.0f, 0.4f,
				0.9f, 1.0f);
			char points[16];
			// A 32-bit count has at most ten digits, so 16 characters are enough; the text is
			// passed on by its length.
			const std::size_t length = Haxel::formatInto(points, sizeof(points), "{}", row.Points);
			_root->DrawStringShadow(Haxel::Containers::StringView(points, length), charOffset, centerX + 120.0f, y, 700, Alignment::Right,
				Font::DefaultColor, 0.8f, 0.0f, 4.0f, 4.0f, 0.4f, 0.9f, 1.0f);
			y += 20.0f;
		}
	}

	void InGameScoreboardSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		Vorn::Vector2f position;
		// The order matters: position is read only after GetChangedTouchPosition() has reported
		// success.
		if (event.type == Vorn::TouchEventType::Down && GetChangedTouchPosition(event, viewSize, position) && position.Y < 80.0f) {
			GoBack();
		}
	}
}
