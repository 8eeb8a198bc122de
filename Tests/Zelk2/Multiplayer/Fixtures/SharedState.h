#pragma once

// What the server and every client of one game must agree on once it has settled: the game mode, the
// round state, the gameplay keys of the rules packet, each player's team, and every replicated actor by
// id with its metadata path and its position in 1/512 pixels. The server reads it off its level, a
// client off its level and its copy of the configuration, a bot off the packets it decoded; any of them
// folds it into a RunDigest, and two of them compare with ==, whose failure names the first difference.

#include "RunDigest.h"

#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/ServerConfiguration.h>

#include <Shared/Containers/ArrayView.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace MultiplayerTesting
{
	/** The gameplay keys of the rules packet (a LevelSetProperty of sub-kind 2), without the receiver's team. */
	struct RuleKeys
	{
		/** Bit 0 Reforged, 1 ledge climbing, 2 elimination, 3 spectating, 4 stacking, 5 team selection, 6 friendly fire, 7 auto-balance. */
		std::uint8_t Flags = 0;
		std::uint8_t GameMode = 0;
		std::uint8_t TeamCount = 0;
		std::uint8_t AllowedPlayerTypes = 0;
		std::int32_t InitialPlayerHealth = 0;
		std::uint32_t MaxGameTimeSecs = 0;
		std::uint32_t TotalKills = 0;
		std::uint32_t TotalLaps = 0;
		std::uint32_t TotalTreasureCollected = 0;
		bool ColorizePlayersByTeam = false;

		bool operator==(const RuleKeys&) const = default;
	};

	/** The keys as `configuration` holds them. */
	inline RuleKeys ruleKeysOf(const Zelk2::Multiplayer::ServerConfiguration& configuration)
	{
		RuleKeys keys;
		keys.Flags = std::uint8_t((configuration.ReforgedGameplay ? 0x01 : 0) | (configuration.AllowLedgeClimb ? 0x02 : 0) |
			(configuration.Elimination ? 0x04 : 0) | (configuration.EnableSpectate ? 0x08 : 0) | (configuration.PlayerStacking.Value ? 0x10 : 0) |
			(configuration.AllowTeamSelection ? 0x20 : 0) | (configuration.FriendlyFire ? 0x40 : 0) | (configuration.AutoBalanceTeams ? 0x80 : 0));
		keys.GameMode = std::uint8_t(configuration.GameMode);
		keys.TeamCount = configuration.TeamCount;
		keys.AllowedPlayerTypes = configuration.AllowedPlayerTypes;
		keys.InitialPlayerHealth = configuration.InitialPlayerHealth;
		keys.MaxGameTimeSecs = std::uint32_t(configuration.MaxGameTimeSecs);
		keys.TotalKills = std::uint32_t(configuration.TotalKills);
		keys.TotalLaps = std::uint32_t(configuration.TotalLaps);
		keys.TotalTreasureCollected = std::uint32_t(configuration.TotalTreasureCollected);
		keys.ColorizePlayersByTeam = configuration.ColorizePlayersByTeam;
		return keys;
	}

	/** A rules packet's fields after its sub-kind byte. */
	struct RulesPacket
	{
		RuleKeys Keys;
		/** The team of the peer it was sent to. */
		std::uint8_t OwnTeam = 0;
	};

	/** `payload`, a LevelSetProperty of sub-kind 2 after the packet type, read whole; empty when it does not read so. */
	inline std::optional<RulesPacket> readRulesPacket(Haxel::Containers::ArrayView<const std::uint8_t> payload)
	{
		Zelk2::Multiplayer::PacketReader reader(payload);
		std::uint8_t subKind = 0;
		std::uint8_t colorize = 0;
		RulesPacket packet;
		RuleKeys& keys = packet.Keys;
		if (!reader.ReadValue(subKind) || subKind != 2 || !reader.ReadValue(keys.Flags) || !reader.ReadValue(keys.GameMode) ||
			!reader.ReadValue(keys.TeamCount) || !reader.ReadValue(packet.OwnTeam) || !reader.ReadValue(keys.AllowedPlayerTypes) ||
			!reader.ReadVariableSigned(keys.InitialPlayerHealth) || !reader.ReadVariable(keys.MaxGameTimeSecs) || !reader.ReadVariable(keys.TotalKills) ||
			!reader.ReadVariable(keys.TotalLaps) || !reader.ReadVariable(keys.TotalTreasureCollected) || !reader.ReadValue(colorize) ||
			reader.GetRemaining() != 0) {
			return std::nullopt;
		}
		keys.ColorizePlayersByTeam = (colorize != 0);
		return packet;
	}

	/** One replicated actor as a side holds it. */
	struct SharedActor
	{
		std::string MetadataPath;
		/** In 1/512 pixels; empty where the side leaves it out (a client's own player, which it moves itself). */
		std::optional<std::int32_t> X;
		std::optional<std::int32_t> Y;

		bool operator==(const SharedActor&) const = default;
	};

	struct SharedState
	{
		std::uint8_t GameMode = 0;
		std::int32_t LevelState = -1;
		RuleKeys Rules;
		/** Every player's team, by player id. */
		std::map<std::uint32_t, std::uint8_t> Teams;
		/** Every replicated actor, players included, by id. */
		std::map<std::uint32_t, SharedActor> Actors;

		bool operator==(const SharedState&) const = default;

		void foldInto(RunDigest& digest) const
		{
			digest.add(GameMode);
			digest.add(LevelState);
			digest.add(Rules.Flags);
			digest.add(Rules.GameMode);
			digest.add(Rules.TeamCount);
			digest.add(Rules.AllowedPlayerTypes);
			digest.add(Rules.InitialPlayerHealth);
			digest.add(Rules.MaxGameTimeSecs);
			digest.add(Rules.TotalKills);
			digest.add(Rules.TotalLaps);
			digest.add(Rules.TotalTreasureCollected);
			digest.add(std::uint8_t(Rules.ColorizePlayersByTeam));
			digest.add(std::uint64_t(Teams.size()));
			for (const auto& [id, team] : Teams) {
				digest.add(id);
				digest.add(team);
			}
			digest.add(std::uint64_t(Actors.size()));
			for (const auto& [id, actor] : Actors) {
				digest.add(id);
				digest.addText(actor.MetadataPath);
				digest.add(actor.X.value_or(INT32_MIN));
				digest.add(actor.Y.value_or(INT32_MIN));
			}
		}

		std::uint64_t digest() const
		{
			RunDigest digest;
			foldInto(digest);
			return digest.value();
		}

		/** The first differences from `other`, for a failure's message. */
		std::string differencesFrom(const SharedState& other) const
		{
			std::ostringstream text;
			if (GameMode != other.GameMode) {
				text << " game mode " << int(GameMode) << " / " << int(other.GameMode) << ";";
			}
			if (LevelState != other.LevelState) {
				text << " level state " << LevelState << " / " << other.LevelState << ";";
			}
			if (!(Rules == other.Rules)) {
				text << " rules (mode " << int(Rules.GameMode) << " / " << int(other.Rules.GameMode) << ", flags " << int(Rules.Flags) << " / "
					 << int(other.Rules.Flags) << ", teams " << int(Rules.TeamCount) << " / " << int(other.Rules.TeamCount) << ");";
			}
			if (Teams != other.Teams) {
				text << " teams";
				for (const auto& [id, team] : Teams) {
					const auto found = other.Teams.find(id);
					text << " " << id << ":" << int(team) << "/" << (found != other.Teams.end() ? std::to_string(found->second) : "-");
				}
				text << ";";
			}
			std::size_t shown = 0;
			for (const auto& [id, actor] : Actors) {
				const auto found = other.Actors.find(id);
				if ((found == other.Actors.end() || !(found->second == actor)) && shown++ < 8) {
					text << " actor " << id << " " << describe(actor) << " / " << (found != other.Actors.end() ? describe(found->second) : "missing") << ";";
				}
			}
			for (const auto& [id, actor] : other.Actors) {
				if (Actors.count(id) == 0 && shown++ < 8) {
					text << " actor " << id << " missing / " << describe(actor) << ";";
				}
			}
			if (Actors.size() != other.Actors.size()) {
				text << " " << Actors.size() << " / " << other.Actors.size() << " actors;";
			}
			return text.str();
		}

	private:
		static std::string describe(const SharedActor& actor)
		{
			return "\"" + actor.MetadataPath + "\" (" + (actor.X ? std::to_string(*actor.X) : "-") + ", " + (actor.Y ? std::to_string(*actor.Y) : "-") + ")";
		}
	};
}
