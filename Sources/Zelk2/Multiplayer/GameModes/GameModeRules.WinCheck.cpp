// When a round of Battle or Team Battle is decided: by kills or team score, or with elimination by
// the last player or team that still has lives. Spectators take no part; the player list is walked
// in its own order, so that of two who reached the target at once the earlier one wins.

#include "Zelk2/Multiplayer/GameModes/GameModeBehaviour.h"

#include "Zelk2/Actors/Multiplayer/MpPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Multiplayer/IMpLevelHandlerView.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"

#include <algorithm>
#include <cstdint>

namespace Zelk2::Multiplayer::GameModes
{
	namespace
	{
		/** More than any team count a level has. */
		constexpr std::uint8_t MaxTeams = 8;

		Actors::Multiplayer::MpPlayer* AsMpPlayer(Actors::Player* player)
		{
			return static_cast<Actors::Multiplayer::MpPlayer*>(player->CastTo(Actors::Multiplayer::MpPlayer::TypeId));
		}

		// TotalKills has two meanings here. Without elimination it is the number of kills that
		// wins; with elimination it is the number of deaths that puts a player out. At 3, a player
		// killed twice is still in and one killed three times is not.
		WinCheckResult CheckKills(IMpLevelHandlerView& view, const ServerConfiguration& configuration)
		{
			const std::uint32_t target = std::uint32_t(configuration.TotalKills);
			WinCheckResult result;
			std::uint32_t survivors = 0;
			Actors::Multiplayer::MpPlayer* lastSurvivor = nullptr;
			for (Actors::Player* player : view.GetPlayers()) {
				const PeerDescriptor* descriptor = view.GetPeerDescriptorOf(player);
				// Whoever is skipped here can neither win nor count as a survivor.
				if (descriptor == nullptr || view.GetPeerDescriptorFlag(player)) {
					continue;
				}
				if (!configuration.Elimination) {
					if (descriptor->Kills >= target) {
						result.GameOver = true;
						result.Winner = AsMpPlayer(player);
						// Returning at the first match is what gives the earlier player in the
						// list the win.
						return result;
					}
				} else if (descriptor->TimesKilled < target) {
					survivors++;
					lastSurvivor = AsMpPlayer(player);
				}
			}
			// This can only be judged after the whole list was walked. One survivor wins; with
			// none left the round still ends, but with a null winner.
			if (configuration.Elimination && survivors < 2) {
				result.GameOver = true;
				result.Winner = (survivors == 1 ? lastSurvivor : nullptr);
			}
			return result;
		}

		WinCheckResult CheckTeams(IMpLevelHandlerView& view, const ServerConfiguration& configuration)
		{
			const std::uint32_t target = std::uint32_t(configuration.TotalKills);
			// The cap keeps each team index inside `alive`, which has MaxTeams elements.
			const std::uint8_t teamCount = std::min(view.GetTeamCount(), MaxTeams);
			WinCheckResult result;
			if (!configuration.Elimination) {
				for (std::uint8_t team = 0; team < teamCount; team++) {
					// Teams are tried in rising order, so of two at the target the lower number
					// wins.
					if (view.GetTeamScore(team) >= target) {
						result.GameOver = true;
						result.ByTeam = true;
						result.Team = team;
						return result;
					}
				}
				return result;
			}

			bool alive[MaxTeams] = {};
			for (Actors::Player* player : view.GetPlayers()) {
				const PeerDescriptor* descriptor = view.GetPeerDescriptorOf(player);
				// One member with lives left keeps the whole team in. The test of Team against
				// teamCount must come before the write below, which uses Team as an array index.
				if (descriptor != nullptr && !view.GetPeerDescriptorFlag(player) && descriptor->Team < teamCount && descriptor->TimesKilled < target) {
					alive[descriptor->Team] = true;
				}
			}
			std::uint32_t aliveCount = 0;
			std::uint8_t lastAlive = 0;
			for (std::uint8_t team = 0; team < teamCount; team++) {
				if (alive[team]) {
					aliveCount++;
					lastAlive = team;
				}
			}
			if (aliveCount < 2) {
				result.GameOver = true;
				result.ByTeam = true;
				result.Team = lastAlive;
			}
			return result;
		}
	}

	WinCheckResult CheckWinCondition(WinRule rule, IMpLevelHandlerView& view)
	{
		const ServerConfiguration* configuration = view.GetServerConfiguration();
		// Without a configuration there is no target to compare with, so the answer is the same
		// untouched result that an undecided round gives.
		if (configuration == nullptr) {
			return {};
		}
		switch (rule) {
			case WinRule::Kills: return CheckKills(view, *configuration);
			case WinRule::TeamScore: return CheckTeams(view, *configuration);
			case WinRule::None: break;
		}
		return {};
	}
}
