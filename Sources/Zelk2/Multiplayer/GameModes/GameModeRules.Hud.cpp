// The line of mode status each game mode draws on a player's view: kills, laps and the lap time,
// treasure, the flags' states or the score, through the HUD's drawing interface.

#include "Zelk2/Multiplayer/GameModes/GameModeBehaviour.h"

#include "Shared/Base/Format.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Base/TimeStamp.h"
#include "Zelk2/Actors/Multiplayer/MpPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Multiplayer/IMpLevelHandlerView.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Multiplayer/IMpHudDrawing.h"

#include <cstdint>

namespace Zelk2::Multiplayer::GameModes
{
	namespace
	{
		using UI::Alignment;

		// Font indexes as the drawing interface takes them. The small font carries the score, the
		// flags' labels and the exit hint, the medium one the counters and the lap time.
		constexpr std::int32_t SmallFont = 0;
		constexpr std::int32_t MediumFont = 1;
		/** The element of the score, and of treasure still to find and found. */
		constexpr std::int32_t ScoreElement = 0;
		constexpr std::int32_t TreasureElement = 1;
		// Drawn in place of TreasureElement as soon as the count reaches the target.
		constexpr std::int32_t TreasureCompleteElement = 2;
		/** How far apart the flags' labels stand. */
		constexpr float FlagLabelSpacing = 54.0f;

		const Vorn::Colorf White = Vorn::Colorf(1.0f, 1.0f, 1.0f, 1.0f);
		const Vorn::Colorf TreasureElementColor = Vorn::Colorf(1.0f, 1.0f, 1.0f, 0.8f);
		// Tints only the count of a finished hunt. The icon keeps TreasureElementColor in both
		// states and changes its element instead.
		const Vorn::Colorf TreasureCompleteColor = Vorn::Colorf(0.34f, 0.5f, 0.38f, 0.5f);

		/** A text without the wave of an animated one. */
		void DrawText(UI::Multiplayer::IMpHudDrawing& hud, std::int32_t font, Haxel::Containers::StringView text, Alignment alignment,
			const Vorn::Colorf& color, float x, float y, float shadowOffset, float scale, float charSpacing)
		{
			// The three closing zeros switch the wave off. The exit hint in DrawTreasure() wants
			// the wave, so it calls the interface directly with its own three values.
			hud.DrawStringShadow(font, text, alignment, color, x, y, shadowOffset, scale, charSpacing, 0.0f, 0.0f, 0.0f);
		}

		// Needs neither a descriptor nor the configuration, so DrawHud() can call it before
		// looking either up. A null player is drawn with a score of 0.
		void DrawScore(UI::Multiplayer::IMpHudDrawing& hud, Actors::Multiplayer::MpPlayer* player, const Vorn::Rectf& rect)
		{
			const Haxel::Containers::String score = Haxel::format("{:.8}", player != nullptr ? player->_score : 0);
			// The first layout puts an icon at the left edge and moves the text from 4 to 14 to
			// make room for it; the second has text alone, slightly larger.
			if (PreferencesCache::EnableReforgedHUD) {
				hud.DrawElementShadow(ScoreElement, Alignment::TopLeft, White, rect.X + 3.0f, rect.Y + 3.0f, 1.6f, 1.0f, 1.0f);
				DrawText(hud, SmallFont, score, Alignment::TopLeft, UI::Font::DefaultColor, rect.X + 14.0f, rect.Y + 5.0f, 1.0f, 1.0f, 0.88f);
			} else {
				DrawText(hud, SmallFont, score, Alignment::TopLeft, UI::Font::DefaultColor, rect.X + 4.0f, rect.Y + 1.0f, 1.0f, 1.2f, 0.88f);
			}
		}

		void DrawKills(UI::Multiplayer::IMpHudDrawing& hud, const PeerDescriptor& descriptor, const ServerConfiguration& configuration,
			const Vorn::Rectf& rect)
		{
			// With 3 kills, 1 death and a limit of 10 this reads "K: 3  D: 1  /10". The limit is
			// the same number under elimination, where CheckKills() holds it against the deaths
			// and not the kills.
			const Haxel::Containers::String text = Haxel::format("K: {}  D: {}  /{}", descriptor.Kills, descriptor.TimesKilled, configuration.TotalKills);
			DrawText(hud, MediumFont, text, Alignment::TopLeft, UI::Font::DefaultColor, rect.X + 14.0f, rect.Y + 5.0f, 2.0f, 0.8f, 1.0f);
		}

		void DrawLaps(UI::Multiplayer::IMpHudDrawing& hud, const PeerDescriptor& descriptor, const ServerConfiguration& configuration,
			const Vorn::Rectf& rect)
		{
			// The lap shown is the one being run, hence the added one: with Laps at 0 and a total
			// of 3 the text is "1/3".
			const Haxel::Containers::String laps = Haxel::format("{}/{}", descriptor.Laps + 1, configuration.TotalLaps);
			// Right-aligned, so a longer lap count grows to the left, away from the time that
			// starts at 94.
			DrawText(hud, MediumFont, laps, Alignment::TopRight, UI::Font::DefaultColor, rect.X + 65.0f, rect.Y + 7.0f, 2.0f, 0.88f, 1.0f);

			// A lap that starts later than now (a stamp from another clock) shows no time yet.
			const Vorn::TimeStamp now = Vorn::TimeStamp::Now();
			const float seconds = (now > descriptor.LapStartTime ? (now - descriptor.LapStartTime).Seconds() : 0.0f);
			// Working in whole hundredths lets the three parts be split with integer arithmetic,
			// and the cast cuts off rather than rounds. 83.5 seconds give 8350: 8350 / 6000 = 1
			// minute, 83 % 60 = 23 seconds and 8350 % 100 = 50 hundredths. Minutes are not wrapped
			// into hours.
			const std::int64_t hundredths = std::int64_t(seconds * 100.0f);
			const Haxel::Containers::String time = Haxel::format("{}:{:.2}:{:.2}", hundredths / 6000, (hundredths / 100) % 60, hundredths % 100);
			DrawText(hud, MediumFont, time, Alignment::TopLeft, UI::Font::DefaultColor, rect.X + 94.0f, rect.Y + 10.0f, 1.4f, 0.7f, 1.0f);
		}

		void DrawTreasure(UI::Multiplayer::IMpHudDrawing& hud, const PeerDescriptor& descriptor, const ServerConfiguration& configuration,
			const Vorn::Rectf& rect)
		{
			const std::uint32_t collected = descriptor.TreasureCollected;
			const std::uint32_t target = std::uint32_t(configuration.TotalTreasureCollected);
			// The same comparison as in GetExitAction(), so the hint appears when the exit would
			// accept the player; keep the two in step. The count may pass the target, because
			// winning adds one treasure: 5/5 becomes 6/5.
			const bool complete = (collected >= target);
			hud.DrawElementShadow(complete ? TreasureCompleteElement : TreasureElement, Alignment::TopLeft, TreasureElementColor, rect.X + 8.0f,
				rect.Y + 8.0f, 2.5f, 0.8f, 0.8f);
			const Haxel::Containers::String text = Haxel::format("{}/{}", collected, target);
			DrawText(hud, MediumFont, text, Alignment::TopLeft, complete ? TreasureCompleteColor : UI::Font::DefaultColor, rect.X + 38.0f,
				rect.Y + 10.0f, 2.0f, 0.8f, 1.0f);
			if (complete) {
				hud.DrawStringShadow(SmallFont, Vorn::I18n::Get().GetTranslation("Find exit!"), Alignment::Center, UI::Font::DefaultColor,
					rect.X + rect.W * 0.5f, rect.Y + 36.0f, 2.5f, 1.0f, 1.0f, 0.72f, 0.8f, 0.4f);
			}
		}

		void DrawFlagStates(IMpLevelHandlerView& view, UI::Multiplayer::IMpHudDrawing& hud, const Vorn::Rectf& rect)
		{
			// A single flag has nobody to race for it.
			const std::uint8_t count = view.GetFlagCount();
			if (count < 2) {
				return;
			}
			// Centres the row of labels on the view: the first stands half the row's width left of
			// the middle. Two flags land at -27 and +27 from it, three at -54, 0 and +54.
			const float left = rect.X + rect.W * 0.5f - float(count - 1) * FlagLabelSpacing * 0.5f;
			for (std::uint8_t flag = 0; flag < count; flag++) {
				const char* state;
				switch (view.GetFlagState(flag)) {
					case 1: state = "taken"; break;
					case 2: state = "dropped"; break;
					// Every state other than 1 and 2 reads as home.
					default: state = "home"; break;
				}
				// The flag's index is also the team index that picks the colour. The state word is
				// the key of its translation.
				DrawText(hud, SmallFont, Vorn::I18n::Get().GetTranslation(state), Alignment::Top, MpLevelHandler::GetTeamColor(flag),
					left + float(flag) * FlagLabelSpacing, rect.Y + 26.0f, 1.0f, 0.7f, 0.88f);
			}
		}
	}

	void DrawHud(HudRule rule, IMpLevelHandlerView& view, UI::Multiplayer::IMpHudDrawing& hud, Actors::Multiplayer::MpPlayer* player,
		const Vorn::Rectf& rect)
	{
		// Score and flag states are drawn without a descriptor or configuration and return here,
		// so these two modes get no standings. The other three leave the switch and go on below.
		switch (rule) {
			case HudRule::Score: DrawScore(hud, player, rect); return;
			case HudRule::FlagStates: DrawFlagStates(view, hud, rect); return;
			case HudRule::Kills:
			case HudRule::Laps:
			case HudRule::Treasure: break;
		}

		// A null player leaves the descriptor null, which drops the mode's own line but not the
		// standings.
		const PeerDescriptor* descriptor = (player != nullptr ? view.GetPeerDescriptorOf(player) : nullptr);
		const ServerConfiguration* configuration = view.GetServerConfiguration();
		if (descriptor != nullptr && configuration != nullptr) {
			switch (rule) {
				case HudRule::Kills: DrawKills(hud, *descriptor, *configuration, rect); break;
				case HudRule::Laps: DrawLaps(hud, *descriptor, *configuration, rect); break;
				case HudRule::Treasure: DrawTreasure(hud, *descriptor, *configuration, rect); break;
				// Both have returned above; they are named so that the switch covers the whole
				// enum.
				case HudRule::Score:
				case HudRule::FlagStates: break;
			}
		}
		// Outside the check on purpose: the standings are drawn even when the descriptor or the
		// configuration is absent, and `player` may be null here.
		hud.DrawStandings(rect, player);
	}
}
