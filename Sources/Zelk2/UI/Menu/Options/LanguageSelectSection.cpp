/*
 * Lists the languages found as catalogs on disk and switches to the chosen one. OnShow puts
 * English first and then searches three folders, where the first catalog of a code wins. Each link
 * calls a static function that changes the loaded catalog, stores the code, saves and only then
 * announces the change, because the announcement leads to the end of this section.
 */
#include "Zelk2/UI/Menu/Options/LanguageSelectSection.h"

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringUtils.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"

#include <algorithm>
#include <cstring>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;

namespace Zelk2::UI::Menu
{
	namespace
	{
		/** Codes are 1 to 5 bytes; the preference keeps a zero after them. */
		constexpr std::size_t MaxCodeLength = std::size_t(PreferencesCache::LanguageSize) - 1;
	}

	LanguageSelectSection::LanguageSelectSection() = default;

	LanguageSelectSection::~LanguageSelectSection() = default;

	void LanguageSelectSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		if (_list != nullptr) {
			return;
		}
		_title = Vorn::I18n::Get().GetTranslation("Language");
		_list = std::make_unique<ScrollableMenuList>();
		// Needs no catalog and takes index 0, which is also the selection when no listed code
		// matches the stored one.
		AddLink("English \f[c:#707070]\xc2\xb7 en", [root] { ChooseEnglish(root); });

		const StringView current = PreferencesCache::GetLanguage();
		std::int32_t selectIndex = 0;
		Haxel::Containers::SmallVector<String, 8> listed;

		auto addCatalog = [&](StringView path, bool custom) {
			if (FileSystem::GetExtension(path) != StringView("mo")) {
				return;
			}
			// Lower case makes "DE.mo" and "de.mo" one language in the duplicate check below.
			const String code = Haxel::Containers::StringUtils::lowercase(FileSystem::GetFileNameWithoutExtension(path));
			if (code.empty() || code.size() > MaxCodeLength) {
				// A longer name would be cut in the preference and not recognised on the next
				// visit.
				return;
			}
			for (const String& seen : listed) {
				if (seen == code) {
					// Already found in an earlier folder, which takes precedence.
					return;
				}
			}
			listed.push_back(code);
			const String caption = String::concatenate(
				Vorn::I18n::GetLanguageName(code), StringView(" \f[c:#707070]\xc2\xb7 "), StringView(code), StringView(custom ? "\xe2\x81\xba" : ""));
			// The stored code keeps the case of its file name; any case of it is the same language.
			if (Haxel::Containers::StringUtils::equalsIgnoreCase(code, current)) {
				// Taken before the link is added, so the size is the index the new item will get:
				// 1 for the first catalog after English.
				selectIndex = std::int32_t(_list->Items.size());
			}
			// The link outlives the directory listing, so it owns a copy of the path.
			String catalog = path;
			AddLink(caption, [root, catalog = std::move(catalog)] { ChooseCatalog(root, catalog); });
		};

		const ContentResolver& resolver = ContentResolver::Get();
		struct Root
		{
			StringView Path;
			bool Custom;
		};
		// The order is the precedence: a catalog in the user's folder or the cache hides the one
		// of the same code in the content folder.
		const Root roots[] = {{resolver.GetUserContentPath(), true}, {resolver.GetCachePath(), true}, {resolver.GetContentPath(), false}};
		for (std::size_t i = 0; i < std::size(roots); i++) {
			// Without a user content folder the relative path would mean the working directory.
			if (i == 0 && roots[i].Path.empty()) {
				continue;
			}
			const String folder = FileSystem::CombinePath(roots[i].Path, "Translations");
			for (StringView entry : FileSystem::Directory(folder, FileSystem::EnumerationOptions::SkipDirectories)) {
				addCatalog(entry, roots[i].Custom);
			}
		}
		_list->SetSelectedIndex(selectIndex, true);
	}

	void LanguageSelectSection::ChooseEnglish(IMenuContainer* root)
	{
		Vorn::I18n::Get().Unload();
		// An all-zero code stands for English.
		std::memset(PreferencesCache::Language, 0, sizeof(PreferencesCache::Language));
		PreferencesCache::Save();
		// Destroys this section too, once the call that got here has returned.
		root->ApplyPreferencesChanged(ChangedPreferencesType::Language);
	}

	void LanguageSelectSection::ChooseCatalog(IMenuContainer* root, StringView path)
	{
		if (!Vorn::I18n::Get().LoadFromFile(path)) {
			// When loading fails the stored language stays as it was and the page closes.
			root->LeaveSection();
			return;
		}
		const StringView name = FileSystem::GetFileNameWithoutExtension(path);
		std::memset(PreferencesCache::Language, 0, sizeof(PreferencesCache::Language));
		// Copies at most five bytes into the cleared buffer, so a zero follows the code.
		std::memcpy(PreferencesCache::Language, name.data(), std::min(name.size(), MaxCodeLength));
		PreferencesCache::Save();
		root->ApplyPreferencesChanged(ChangedPreferencesType::Language);
	}
}
