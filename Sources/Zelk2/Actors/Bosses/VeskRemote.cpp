/*
 * Stands in as the boss for a robot that does the fighting. The start of the fight finds the robot
 * and wakes it, each update copies its health here, and its destruction starts the warp-out, whose
 * callback ends the fight. The _robot pointer steers all this: while it is null, OnUpdate does
 * nothing beyond the base update.
 */
#include "Zelk2/Actors/Bosses/VeskRemote.h"

#include "Zelk2/Actors/Bosses/Robot.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

namespace Zelk2::Actors::Bosses
{
	VeskRemote::VeskRemote() : _startTextId(0), _endTextId(0) {}

	VeskRemote::~VeskRemote()
	{
		ReleaseRobot();
	}

	bool VeskRemote::OnActivated(const ActorActivationDetails& details)
	{
		if (details.EventParams != nullptr) {
			_startTextId = details.EventParams[1];
			_endTextId = details.EventParams[2];
		}
		// Nothing touches or hurts it; it stands aside on the ground.
		SetState(ActorState::ActorCollisions | ActorState::Freezable, false);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Idle);
		SetFacingLeft(true);
		return true;
	}

	bool VeskRemote::OnActivatedBoss()
	{
		ShowText(_startTextId, 0);
		if (_level == nullptr) {
			return true;
		}
		std::shared_ptr<Robot> robot;
		for (const std::shared_ptr<ActorBase>& actor : _level->GetActors()) {
			if (Robot* found = actor->As<Robot>()) {
				// Shares ownership with the actor's own pointer, so the robot's hit points stay
				// readable in OnUpdate even after the level lets it go.
				robot = std::shared_ptr<Robot>(actor, found);
				break;
			}
		}
		if (robot == nullptr) {
			return true;
		}
		_robot = robot;
		robot->SetHealthByDifficulty(RobotBaseHealth);
		robot->_renderer.SetVisitEnabled(true);
		robot->_fightState = Robot::DroppingIn;
		// A blocked way in leaves it where it stands.
		Tiles::TileCollisionParams params;
		static_cast<void>(robot->TryMoveTo(robot->_homePos, 0, params));
		robot->SetAnimation(Robot::Content::DropIn);
		// Copied after SetHealthByDifficulty, so that the boss starts with the scaled values.
		_hitPoints = robot->_hitPoints;
		_maxHitPoints = robot->_maxHitPoints;
		return true;
	}

	void VeskRemote::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_robot == nullptr) {
			return;
		}
		if (_robot->_hitPoints >= 1) {
			_hitPoints = _robot->_hitPoints;
			return;
		}
		// Dropped at once, so that later updates stop at the null check and the ending starts only
		// once; ReleaseRobot then leaves the destroyed robot alone too.
		_robot.reset();
		// The fight goes on until the warp-out ends.
		_hitPoints = 1;
		ShowText(_endTextId, '|');
		PlaySfxAtPosition(Content::WarpOutSound, 1.0f);
		SetUncancellableTransition(Content::WarpOut, [this]() {
			_renderer.SetVisitEnabled(false);
			_hitPoints = 0;
			OnPerish(nullptr);
		});
	}

	bool VeskRemote::OnPlayerDied(Player* player)
	{
		ReleaseRobot();
		return BossBase::OnPlayerDied(player);
	}

	void VeskRemote::ReleaseRobot()
	{
		if (_robot == nullptr) {
			return;
		}
		_robot->_renderer.SetVisitEnabled(false);
		_robot->_fightState = Robot::SwitchedOff;
		_robot.reset();
	}

	void VeskRemote::ShowText(std::uint8_t textId, std::uint32_t delimiter)
	{
		// OnActivatedBoss calls this before its own level check, so the null test is needed here.
		if (_level != nullptr) {
			_level->ShowLevelText(_level->GetLevelText(textId, -1, delimiter));
		}
	}
}
