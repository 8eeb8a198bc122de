/*
 * Runs the menu page where the player sets character and difficulty before a level starts. The
 * constructor sets the defaults, OnShow fits the character choice to the loaded content, and
 * OnUpdate turns key hits into changes of the focused row and its chosen value. OnDraw lays the
 * rows out afresh from the view size on each call. Confirming "Start" goes through Start, which
 * hands the container the result of BuildLevelInitialization. From then on the _starting flag
 * makes both key and touch handling return early.
 */
#include "Zelk2/UI/Menu/StartGameOptionsSection.h"

#include "Vorn/Base/I18n.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/Core/MainMenu.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"
#include "Zelk2/UI/Menu/Core/MenuHelpers.h"
#include "Zelk2/UI/SafeArea.h"

#include <algorithm>
#include <cstring>

using Haxel::Containers::StringView;
using Vorn::Colorf;

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** Drawn as they stand, untranslated. */
		constexpr StringView CharacterNames[] = {"Zelk", "Brix", "Ivra"};
		// Indexed by _chosenDifficulty and used as translation keys, so the order must match the
		// difficulty order in BuildLevelInitialization.
		constexpr const char* DifficultyNames[] = {"Easy", "Medium", "Hard"};
		// One entry per entry of CharacterNames, in the same order; OnDraw reads both with the
		// same index.
		constexpr Colorf CharacterColors[] = {Colorf(0.2f, 0.45f, 0.2f, 0.5f), Colorf(0.45f, 0.27f, 0.22f, 0.5f), Colorf(0.5f, 0.45f, 0.22f, 0.5f)};
		constexpr Colorf DifficultyColor = Colorf(0.45f, 0.45f, 0.45f, 0.5f);
		constexpr float BackBandHeight = 80.0f;
	}

	// Focus begins on "Start", so a single Fire starts the level with the first character on
	// medium. The count of 3 holds until OnShow narrows it.
	StartGameOptionsSection::StartGameOptionsSection(StringView levelName, StringView previousEpisodeName)
		: _levelName(levelName), _previousEpisodeName(previousEpisodeName), _focusedRow(StartRow), _characterCount(3), _chosenCharacter(0),
			_chosenDifficulty(1), _captionAnimation(0.0f), _starting(false)
	{
		Vorn::I18n& i18n = Vorn::I18n::Get();
		_rows[CharacterRow].Caption = i18n.GetTranslation("Character");
		_rows[DifficultyRow].Caption = i18n.GetTranslation("Difficulty");
		_rows[StartRow].Caption = i18n.GetTranslation("Start");
	}

	StartGameOptionsSection::~StartGameOptionsSection() = default;

	void StartGameOptionsSection::OnShow(IMenuContainer* root)
	{
		MenuSection::OnShow(root);
		_captionAnimation = 0.0f;
		if (MainMenu* menu = root->As<MainMenu>()) {
			Resources::Metadata* metadata = menu->GetMetadata();
			// Missing metadata counts as content without the third character. A container that is
			// not a MainMenu leaves the count as it was.
			_characterCount = (metadata != nullptr && metadata->FindAnimation(MenuElement::ThirdCharacter) != nullptr ? 3 : 2);
			// The count may have shrunk since the choice was made: with 2 characters a choice of 2
			// becomes 1, which keeps the index within the drawn names.
			_chosenCharacter = std::min(_chosenCharacter, _characterCount - 1);
		}
	}

	void StartGameOptionsSection::OnUpdate(float timeMult)
	{
		if (_captionAnimation < 1.0f) {
			// At a timeMult of 1 the pop-in takes 63 updates, as 1 / 0.016 is 62.5.
			_captionAnimation = std::min(_captionAnimation + 0.016f * timeMult, 1.0f);
		}
		if (_starting || _root == nullptr) {
			return;
		}
		// The chain handles one action per update and tests Fire first, so Fire on another row
		// does nothing and also hides a direction hit in the same update.
		if (_root->ActionHit(PlayerAction::Fire)) {
			if (_focusedRow == StartRow) {
				_root->PlaySfx(MenuSelectSound, 0.6f);
				Start();
			}
		} else if (_root->ActionHit(PlayerAction::Left)) {
			if (_focusedRow == CharacterRow) {
				// The character wraps around: Left from 0 with three characters gives 2, and Right
				// from 2 gives 0.
				_chosenCharacter = (_chosenCharacter > 0 ? _chosenCharacter - 1 : _characterCount - 1);
				_root->PlaySfx(MenuSelectSound, 0.5f);
			} else if (_focusedRow == DifficultyRow && _chosenDifficulty > 0) {
				// Difficulty stops at its ends instead of wrapping, and then no sound plays
				// either.
				_chosenDifficulty--;
				_root->PlaySfx(MenuSelectSound, 0.5f);
			}
		} else if (_root->ActionHit(PlayerAction::Right)) {
			if (_focusedRow == CharacterRow) {
				_chosenCharacter = (_chosenCharacter + 1 < _characterCount ? _chosenCharacter + 1 : 0);
				_root->PlaySfx(MenuSelectSound, 0.5f);
			} else if (_focusedRow == DifficultyRow && _chosenDifficulty < 2) {
				_chosenDifficulty++;
				_root->PlaySfx(MenuSelectSound, 0.4f);
			}
		} else if (_root->ActionHit(PlayerAction::Up)) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
			// Moving the focus restarts the pop-in for the newly focused caption.
			_captionAnimation = 0.0f;
			_focusedRow = (_focusedRow > 0 ? _focusedRow - 1 : StartRow);
		} else if (_root->ActionHit(PlayerAction::Down)) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
			_captionAnimation = 0.0f;
			_focusedRow = (_focusedRow < StartRow ? _focusedRow + 1 : 0);
		} else if (_root->ActionHit(PlayerAction::Menu)) {
			_root->PlaySfx(MenuSelectSound, 0.6f);
			_root->LeaveSection();
		}
	}

	// Works only from the current choices and the stored preferences and changes no member, so it
	// can be called without starting anything.
	LevelInitialization StartGameOptionsSection::BuildLevelInitialization() const
	{
		LevelInitialization levelInit;
		levelInit.LevelName = _levelName;
		// Choices count from 0 and the enum values used here from 1: medium, choice 1, becomes
		// GameDifficulty(2). The player type below is shifted the same way.
		levelInit.Difficulty = GameDifficulty(_chosenDifficulty + 1);
		levelInit.IsReforged = PreferencesCache::EnableReforgedGameplay;
		PlayerCarryOver& player = levelInit.PlayerCarryOvers[0];
		player.Type = std::uint8_t(_chosenCharacter + 1);
		player.Lives = 3;
		levelInit.CheatsUsed = false;
		levelInit.LastExitType = 0;
		levelInit.ElapsedMilliseconds = 0;

		// Without a previous episode the run keeps the fresh values set above: 3 lives, no elapsed
		// time and no cheats.
		if (!_previousEpisodeName.empty()) {
			const EpisodeEndState* record = PreferencesCache::GetEpisodeEnd(_previousEpisodeName, false);
			if (record == nullptr) {
				// Without the previous episode's record the run cannot count as clean.
				levelInit.CheatsUsed = true;
			} else {
				// An episode that was not completed marks the run just as used cheats do, even
				// though its state is still carried over.
				levelInit.CheatsUsed = (record->Flags & EpisodeEndState::FlagCheatsUsed) != 0 || (record->Flags & EpisodeEndState::FlagCompleted) == 0;
				levelInit.ElapsedMilliseconds = record->ElapsedMilliseconds;
				// A record with 0 lives keeps the 3 set above, so the player does not begin
				// without lives.
				if (record->Lives != 0) {
					player.Lives = record->Lives;
				}
				player.Score = record->Score;
				// The record is packed: its arrays are copied as bytes, never bound to references.
				std::memcpy(player.Gems, record->Gems, sizeof(player.Gems));
				// The destination sets the byte count, so the record's arrays must be at least as
				// long as the player's.
				std::memcpy(player.Ammo, record->Ammo, sizeof(player.Ammo));
				std::memcpy(player.WeaponUpgrades, record->WeaponUpgrades, sizeof(player.WeaponUpgrades));
			}
		}
		return levelInit;
	}

	void StartGameOptionsSection::Start()
	{
		// Set before the level change is requested, so later updates and touches cannot request a
		// second one. Nothing in this class clears it.
		_starting = true;
		_root->ChangeLevel(BuildLevelInitialization());
	}

	void StartGameOptionsSection::OnDraw(Canvas* canvas)
	{
		const Vorn::Vector2i view = canvas->ViewSize;
		const Vorn::Rectf content = ApplySafeArea(Vorn::Rectf(0.0f, 0.0f, float(view.X), float(view.Y)), view);
		const bool large = (view.Y >= 300);
		// In a view 400 high with no safe area inset, the first caption sits at 172, its values at
		// 200, the difficulty caption at 232, its values at 260, and "Start" at 298.
		const float firstY = content.Y + content.H * (large ? 0.43f : 0.33f);
		const float toValues = (large ? 28.0f : 22.0f);
		const float rowGap = (large ? 60.0f : 52.0f);
		const float k = (large ? 1.0f : 0.7f);
		const float centerX = float(view.X) * 0.5f;

		_rows[CharacterRow].Y = firstY + toValues;
		_rows[DifficultyRow].Y = firstY + rowGap + toValues;
		_rows[StartRow].Y = firstY + rowGap + 6.0f + rowGap;
		const float captionY[] = {firstY, firstY + rowGap, _rows[StartRow].Y};

		std::int32_t charOffset = 0;
		for (std::int32_t row = 0; row < 3; row++) {
			if (row == _focusedRow) {
				// The caption grows from 0.5 to 1.1. The end values are given directly, so the
				// easing is evaluated only strictly between 0 and 1.
				const float size = (_captionAnimation <= 0.0f ? 0.5f : (_captionAnimation >= 1.0f ? 1.1f : EaseOutElastic(_captionAnimation) * 0.6f + 0.5f));
				_root->DrawStringGlow(_rows[row].Caption, charOffset, centerX, captionY[row], 710, Alignment::Center, Font::RandomColor, size, 0.7f, 1.1f, 1.1f,
					0.4f, 0.9f, 1.0f);
			} else {
				_root->DrawStringShadow(_rows[row].Caption, charOffset, centerX, captionY[row], 700, Alignment::Center, Font::DefaultColor, 0.9f, 0.0f, 4.0f,
					4.0f, 0.4f, 1.0f, 1.0f);
			}
			if (row == StartRow) {
				continue;
			}
			const std::int32_t count = (row == CharacterRow ? _characterCount : 3);
			const std::int32_t chosen = (row == CharacterRow ? _chosenCharacter : _chosenDifficulty);
			// Centres the names around centerX: in a small view, three stand at -70, 0 and +70,
			// and two at -35 and +35.
			const float first = (count == 3 ? centerX - 100.0f * k : (count == 2 ? centerX - 50.0f * k : centerX));
			const float step = 100.0f * k;
			for (std::int32_t i = 0; i < count; i++) {
				const StringView name = (row == CharacterRow ? CharacterNames[i] : Vorn::I18n::Get().GetTranslation(DifficultyNames[i]));
				const float x = first + step * float(i);
				if (i == chosen) {
					const Colorf color = (row == CharacterRow ? CharacterColors[i] : DifficultyColor);
					_root->DrawStringGlow(name, charOffset, x, _rows[row].Y, 700, Alignment::Center, color, 1.0f, 0.4f, 0.9f, 0.9f, 0.8f, 0.9f, 1.0f);
				} else {
					_root->DrawStringShadow(name, charOffset, x, _rows[row].Y, 700, Alignment::Center, Font::DefaultColor, 0.8f, 0.0f, 4.0f, 4.0f,
						row == CharacterRow ? 0.4f : 0.9f, row == CharacterRow ? 0.9f : 1.0f, 1.0f);
				}
			}
			if (row == _focusedRow) {
				DrawValueArrows(_root, charOffset, centerX, _rows[row].Y, _captionAnimation, 50.0f * k);
			}
		}
	}

	void StartGameOptionsSection::OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize)
	{
		Vorn::Vector2f position;
		// Only a new finger with a usable position counts, so moving or lifting a finger never
		// leaves the section.
		if (_starting || _root == nullptr || event.type != Vorn::TouchEventType::Down || !GetChangedTouchPosition(event, viewSize, position)) {
			return;
		}
		// Measured from the top of the view, not of the safe area: a touch at 79 goes back, one at
		// 80 does nothing.
		if (position.Y < BackBandHeight) {
			_root->PlaySfx(MenuSelectSound, 0.5f);
			_root->LeaveSection();
		}
	}
}
