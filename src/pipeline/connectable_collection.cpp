/*
 * Each whole-collection operation is a plain loop over the member vector from back to front, so an
 * exception thrown by one member leaves the older ones unvisited.
 */
#include "pipeline/connectable_collection.h"

namespace pipeline {

ConnectableCollection::~ConnectableCollection()
{
    // A member leaves the list before it is deleted, so the list holds no dangling pointer while
    // destructors run.
    while (!members.empty()) {
        Connectable* member = members.back();
        members.pop_back();
        delete member;
    }
}

void ConnectableCollection::add(Connectable* stage)
{
    if (stage != nullptr)
        members.push_back(stage);
}

void ConnectableCollection::prepare()
{
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        (*it)->prepare();
}

void ConnectableCollection::unprepare()
{
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        (*it)->unprepare();
}

void ConnectableCollection::setProperty(const PropertyKey* key, const void* value)
{
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        (*it)->setProperty(key, value);
}

}  // namespace pipeline
