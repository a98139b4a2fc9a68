/*
 * Builds the tree of symbols that the compiler lays cells out on. declare turns a type into a
 * symbol with children for array elements, record fields, process contents and function locals,
 * and function bodies add theirs through the visitor methods. setSymbol then enters a symbol in
 * its parent's map, which is where lookup finds it when it climbs from an inner scope outwards.
 * Offsets are stored relative to the parent, so moving a symbol moves everything below it.
 */
#include "compiler/symbol.h"

#include <iostream>
#include <utility>

#include "lang/function.h"
#include "lang/system.h"

using namespace ORVA;
using namespace ORVA::Constants;

Symbol::~Symbol()
{
    // A long sibling chain would otherwise be freed by one nested destructor
    // per sibling; take the siblings apart here, one at a time.
    base::Pointer<Symbol> chain = std::move(next);
    // Stops at a sibling that someone else still holds, since the rest of the chain belongs to it.
    // Each sibling loses its next link before it is released, so its own destructor finds nothing
    // to follow.
    while (chain && chain->getRefCount() == 1) {
        base::Pointer<Symbol> following = std::move(chain->next);
        chain = std::move(following);
    }
    chain = nullptr;
    // Released before firstChild, so that the last child is not held by this extra handle when the
    // first child's destructor walks the chain.
    lastChild = nullptr;
    firstChild = nullptr;
}

Symbol* Symbol::addChild(const std::string& childName, type_t childType)
{
    Symbol* child = new Symbol();
    // The handle owns the new symbol until the chain does; callers get a plain pointer that lives
    // as long as the tree keeps the child.
    base::Pointer<Symbol> handle(child);
    child->name = childName;
    child->type = std::move(childType);
    child->parent = this;
    // Appending at the tail keeps the children in order of declaration, which the layout loops
    // follow.
    if (lastChild)
        lastChild->next = handle;
    else
        firstChild = handle;
    lastChild = handle;
    return child;
}

// Adds the symbol and its subtree under this one. A null result means that there is nothing for
// the caller to number or register; for a void type the child exists all the same.
Symbol* Symbol::declare(const std::string& declaredName, type_t declaredType, void* declRecord)
{
    Symbol* x = nullptr;
    const kind_t kind = declaredType.getKind();
    if (kind == REF) {
        x = addChild(declaredName, declaredType);
        // A reference becomes two symbols of the same name: this one keeps the record, and its
        // child has the type without references and no record.
        x->isReference = true;
        x->declare(declaredName, stripReferences(declaredType), nullptr);
        x->record = declRecord;
    } else if (declaredType.isIntegral() || declaredType.is(CLOCK) || declaredType.is(CHANNEL) ||
               declaredType.is(LOCATION) || declaredType.is(SCALAR) || declaredType.is(COST)) {
        x = addChild(declaredName, declaredType);
        x->record = declRecord;
    } else if (declaredType.is(ARRAY)) {
        x = addChild(declaredName, declaredType);
        x->record = declRecord;
        // Each dimension adds one nameless child, so int a[2][3] gives a, its row and the row's
        // element. They share one record, unlike the fields of a record below.
        x->declare("", declaredType.getSub(), declRecord);
    } else if (declaredType.is(RECORD)) {
        x = addChild(declaredName, declaredType);
        x->record = declRecord;
        const uint32_t fields = declaredType.getRecordSize();
        for (uint32_t i = 0; i < fields; ++i) {
            // getSubAt re-applies the record's prefixes (const, meta) to the field.
            Symbol* field = x->declare(declaredType.getRecordLabel(i), declaredType.getSubAt(i), nullptr);
            if (field)
                field->id = static_cast<int32_t>(i);
        }
    } else if (kind == PROCESS || kind == PROCESSSET) {
        x = addChild(declaredName, declaredType);
        x->record = declRecord;
        auto* instance = static_cast<instance_t*>(declRecord);
        if (instance) {
            Symbol* z = x;
            // Adds one nested symbol per unbound parameter and declares the contents under the
            // innermost. With freeCount 2 the parameters sit two levels below x, where
            // compileProcess arrives after two calls to first().
            for (int32_t i = 0; i < instance->freeCount; ++i) {
                z = z->addChild(declaredName, declaredType);
                z->record = declRecord;
            }
            template_t* templ = instance->baseTemplate;
            for (uint32_t i = 0; i < instance->parameters.getSize(); ++i) {
                symbol_t p = instance->parameters[i];
                Symbol* child = z->declare(p.getName(), p.getType(), p.getData());
                if (!child)
                    continue;
                // Parameters and local declarations are both numbered by their position in the
                // template's frame; a parameter not found there gets 0.
                int32_t position = templ ? templ->frame.indexOfSymbol(p) : -1;
                child->id = position < 0 ? 0 : position;
                child->setSymbol(p);
                child->isParameter = true;
                child->hasValue = true;
                auto binding = instance->bindings.find(p);
                // A parameter without a binding starts with an empty expression; compileProcess
                // fills in the value for unbound ones.
                child->value = binding == instance->bindings.end() ? expression_t() : binding->second;
            }
            if (templ) {
                // The template's frame begins with its parameters, which the loop above has
                // declared, so this one starts behind them.
                const uint32_t first = templ->parameters.isNull() ? 0 : templ->parameters.getSize();
                for (uint32_t i = first; i < templ->frame.getSize(); ++i) {
                    symbol_t q = templ->frame[i];
                    Symbol* child = z->declare(q.getName(), q.getType(), q.getData());
                    if (!child)
                        continue;
                    child->id = static_cast<int32_t>(i);
                    child->setSymbol(q);
                    child->isParameter = false;
                }
            }
        }
    } else if (kind == FUNCTION) {
        x = addChild(declaredName, declaredType);
        x->record = declRecord;
        // Declared first, so the return value precedes the locals that visiting the body adds to
        // x.
        x->declare("return value", declaredType[0], nullptr);
        auto* function = static_cast<function_t*>(declRecord);
        if (function && function->body)
            function->body->accept(x);
    } else if (kind == VOID_TYPE) {
        addChild(declaredName, declaredType);
        return nullptr;
    } else {
        return nullptr;
    }

    // The record is an untyped pointer, and the cast holds just for variables. hasValueCells
    // rejects processes and functions, whose records are an instance_t or a function_t.
    if (x->record && hasValueCells(declaredType)) {
        x->hasValue = true;
        x->value = static_cast<variable_t*>(x->record)->initialiser;
    }
    return x;
}

void Symbol::declareFrame(const frame_t& frame)
{
    if (frame.isNull())
        return;
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        symbol_t s = frame[i];
        Symbol* child = declare(s.getName(), s.getType(), s.getData());
        if (child) {
            child->id = static_cast<int32_t>(i);
            child->setSymbol(s);
        }
    }
}

void Symbol::setSymbol(const symbol_t& model)
{
    symbol = model;
    // When the same model symbol is registered twice under one parent, emplace keeps the first
    // entry.
    if (parent && !model.isNull())
        parent->bySymbol.emplace(model, this);
}

Symbol* Symbol::lookup(const symbol_t& wanted)
{
    if (wanted.isNull())
        return nullptr;
    // Starts with the symbol's own children and then tries those of each ancestor. The key is the
    // model symbol, not its name, so equal names in different scopes do not collide.
    for (Symbol* s = this; s; s = s->parent) {
        auto found = s->bySymbol.find(wanted);
        if (found != s->bySymbol.end())
            return found->second;
    }
    return nullptr;
}

Symbol* Symbol::findChild(int32_t number) const
{
    for (Symbol* child = firstChild.get(); child; child = child->next.get())
        if (child->id == number)
            return child;
    return nullptr;
}

int32_t Symbol::getAbsoluteOffset() const
{
    int32_t absolute = 0;
    // Offsets 10, 4 and 2 from the root downwards give cell 16.
    for (const Symbol* s = this; s; s = s->parent)
        absolute += s->offset;
    return absolute;
}

// The inverse of getAbsoluteOffset: for cell 16 under a parent at 14 it stores 2. The parent has
// to be placed first, or the child shifts along with it later.
void Symbol::setAbsoluteOffset(int32_t cell) { offset = cell - (parent ? parent->getAbsoluteOffset() : 0); }

void Symbol::print(std::ostream& out, const std::string& indentation) const
{
    out << indentation << "name: '" << name << "'" << ", array: " << lower << " to " << upper
        << ", size: " << static_cast<uint32_t>(size) << ", offset: " << static_cast<uint32_t>(offset)
        << ", ref: " << (isReference ? 1 : 0) << ", type: " << type.toString() << "\n";
    const std::string inner = indentation + "    ";
    for (const Symbol* child = firstChild.get(); child; child = child->next.get())
        child->print(out, inner);
}

void Symbol::printTree() const
{
    // Climbs to the root first, so the whole tree is printed whichever symbol is asked.
    const Symbol* root = this;
    while (root->parent)
        root = root->parent;
    root->print(std::cout, "");
}

int32_t Symbol::visitBlockStatement(BlockStatement* block)
{
    // The frame is declared before the nested statements are visited. Nested blocks use the same
    // visitor, so their locals all become direct children of the function's symbol and may repeat
    // an id.
    declareFrame(block->frame);
    return AbstractStatementVisitor::visitBlockStatement(block);
}

int32_t Symbol::visitIterationStatement(IterationStatement* iteration)
{
    // A loop variable has no record, hence no initial value.
    Symbol* child = declare(iteration->symbol.getName(), iteration->symbol.getType(), nullptr);
    if (child)
        child->setSymbol(iteration->symbol);
    return AbstractStatementVisitor::visitIterationStatement(iteration);
}

// Removes references anywhere in a chain of prefixes and rebuilds the others around the rest, so
// const over a reference to int becomes const int.
type_t stripReferences(const type_t& type)
{
    if (type.getKind() == REF && type.size() > 0)
        return stripReferences(type[0]);
    if (type.isPrefix() && type.size() > 0)
        return type_t::createPrefix(stripReferences(type[0]), type.getKind(), type.getPosition());
    return type;
}

bool hasValueCells(const type_t& type)
{
    switch (type.getKind()) {
    case RECORD:
        // One field with value cells is enough for a record, so a record of a clock and an int
        // counts.
        for (uint32_t i = 0; i < type.size(); ++i)
            if (hasValueCells(type[i]))
                return true;
        return false;
    case INT:
    case BOOL:
        return true;
    case PROCESS:
    case PROCESSSET:
    case INSTANCE:
    case FUNCTION:
        return false;
    default:
        // Arrays and prefixed types are judged by their first part, so an array of int has value
        // cells and an array of clocks has none.
        return !type.unknown() && type.size() > 0 && hasValueCells(type[0]);
    }
}
