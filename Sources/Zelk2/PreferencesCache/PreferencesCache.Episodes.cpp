#include "Zelk2/PreferencesCache/PreferencesCache.h"

#include "Shared/Containers/StringUtils.h"

using namespace Haxel::Containers;
using namespace Haxel::Containers::StringUtils;

namespace Zelk2
{
	namespace
	{
		/** The entry keyed exactly by `name`, else the first whose key equals it ignoring ASCII case, else end(). */
		template<class Map>
		typename Map::iterator findEpisode(Map& map, StringView name)
		{
			auto it = map.find(name);
			if (it != map.end()) {
				return it;
			}
			// Names typed by hand or taken from older files may differ in case only.
			for (it = map.begin(); it != map.end(); ++it) {
				if (equalsIgnoreCase(StringView(it->first), name)) {
					return it;
				}
			}
			return map.end();
		}
	}

	EpisodeEndState* PreferencesCache::GetEpisodeEnd(StringView episodeName, bool createIfNotFound)
	{
		auto it = findEpisode(_episodeEnd, episodeName);
		if (it != _episodeEnd.end()) {
			return &it->second;
		}
		if (!createIfNotFound) {
			return nullptr;
		}
		return &_episodeEnd.tryEmplace(String(episodeName), EpisodeEndState{}).first->second;
	}

	EpisodeContinuationState* PreferencesCache::GetEpisodeContinue(StringView episodeName, bool createIfNotFound)
	{
		auto it = findEpisode(_episodeContinue, episodeName);
		if (it != _episodeContinue.end()) {
			return &it->second;
		}
		if (!createIfNotFound) {
			return nullptr;
		}
		return &_episodeContinue.tryEmplace(String(episodeName), EpisodeContinuationState{}).first->second;
	}

	void PreferencesCache::RemoveEpisodeContinue(StringView episodeName)
	{
		// Levels that belong to no episode run in the episode "unknown": there is nothing of theirs to remove.
		if (episodeName.empty() || equalsIgnoreCase(episodeName, StringView("unknown"))) {
			return;
		}
		auto it = findEpisode(_episodeContinue, episodeName);
		if (it != _episodeContinue.end()) {
			_episodeContinue.erase(it);
		}
	}
}
